/*
 * Builds a RawJson tree from the events of nlohmann's SAX parser while keeping numbers as the
 * document spelled them. ReadRawJson feeds the text through a pair of Cursors, and advancing a
 * Cursor moves a read position that lives in the Reader; integerText uses it to cut integer digits
 * out of the document. The Reader keeps a stack with one Frame per open container, and place
 * decides from that stack and the keep paths whether a value is stored or skipped. Get and Find
 * then walk the finished tree.
 */
#include "base/rawjson.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

namespace base {

const char* KindName(JsonKind k) {
  switch (k) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Bool:
      return "boolean";
    case JsonKind::Number:
      return "number";
    case JsonKind::String:
      return "string";
    case JsonKind::Array:
      return "array";
    case JsonKind::Object:
      return "object";
  }
  return "value";
}

const RawJson* RawJson::Get(std::string_view name) const {
  if (kind != JsonKind::Object) return nullptr;
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->first == name) return &it->second;
  }
  return nullptr;
}

// Takes one step per round: an array reads it as an index, anything else goes to Get, which gives
// null for scalars. "results.0.id" visits the member, its first element and that element's id. An
// empty path is one empty step, so it looks for a member named "" and does not return this value.
const RawJson* RawJson::Find(std::string_view path) const {
  const RawJson* v = this;
  while (v) {
    size_t dot = path.find('.');
    std::string_view step = path.substr(0, dot);
    if (v->kind == JsonKind::Array) {
      size_t i = 0;
      // At most nine digits are accepted, so the largest index is 999999999 and i cannot overflow
      // for an accepted step.
      bool ok = !step.empty() && step.size() < 10;
      for (char c : step) {
        ok = ok && c >= '0' && c <= '9';
        i = i * 10 + size_t(c - '0');
      }
      v = ok && i < v->items.size() ? &v->items[i] : nullptr;
    } else {
      v = v->Get(step);
    }
    if (dot == std::string_view::npos) return v;
    path.remove_prefix(dot + 1);
  }
  return nullptr;
}

namespace {

// Cursor hands the document to the tokenizer one byte at a time and records how far it has
// read. The tokenizer reports integers by value only; from the read position the handler finds
// the digits as written ("-0" is not "0").
struct Cursor {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  // Shared by all copies of the cursor, so the position stays current whichever copy the parser
  // advances.
  const char** seen = nullptr;

  reference operator*() const { return *p; }
  Cursor& operator++() {
    *seen = ++p;
    return *this;
  }
  Cursor operator++(int) {
    Cursor old = *this;
    ++*this;
    return old;
  }
  bool operator==(const Cursor& o) const { return p == o.p; }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Reader {
 public:
  using Json = nlohmann::json;

  Reader(std::string_view doc, const std::vector<std::string_view>& keep)
      : begin_(doc.data()), seen_(doc.data()) {
    for (std::string_view k : keep) {
      std::vector<std::string_view> steps;
      while (true) {
        size_t dot = k.find('.');
        steps.push_back(k.substr(0, dot));
        if (dot == std::string_view::npos) break;
        k.remove_prefix(dot + 1);
      }
      paths_.push_back(std::move(steps));
    }
  }

  // The cursors hold this address, so the Reader must stay in place while parsing.
  const char** seen() { return &seen_; }
  RawJson& root() { return root_; }
  const std::optional<Error>& error() const { return err_; }

  // The tokenizer's events.
  bool null() { return scalar(JsonKind::Null, "null"); }
  bool boolean(bool v) { return scalar(JsonKind::Bool, v ? "true" : "false"); }
  bool number_integer(Json::number_integer_t) { return scalar(JsonKind::Number, integerText()); }
  bool number_unsigned(Json::number_unsigned_t) { return scalar(JsonKind::Number, integerText()); }
  bool number_float(Json::number_float_t, const std::string& text) {
    // The tokenizer writes the locale's decimal point into the text; the document had ".".
    std::string s = text;
    for (char& c : s) {
      if (!isDigit(c) && c != '-' && c != '+' && c != 'e' && c != 'E') c = '.';
    }
    return scalar(JsonKind::Number, std::move(s));
  }
  bool string(std::string& s) { return scalar(JsonKind::String, std::move(s)); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(size_t) { return open(JsonKind::Object); }
  bool key(std::string& k) {
    Frame& f = stack_.back();
    if (f.node) f.key = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(size_t) { return open(JsonKind::Array); }
  bool end_array() { return close(); }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (size_t tag = what.find("] "); !what.empty() && what[0] == '[' && tag != what.npos) {
      what.remove_prefix(tag + 2);
    }
    err_ = Errorf("json: " + std::string(what));
    return false;
  }

 private:
  struct Frame {
    RawJson* node = nullptr;     // null while skipping
    bool whole = false;          // everything below is kept
    std::vector<uint32_t> live;  // keep paths that match the path so far
    std::string key;             // the member being read
  };

  // The digits of the integer just read: the tokenizer has read one byte past it unless the
  // document ended there.
  std::string integerText() const {
    // For "12," the position is after the comma, so e steps back once and s then walks back over
    // "12". At the end of the document the last byte read is a digit and e stays.
    const char* e = seen_;
    if (e > begin_ && !isDigit(e[-1])) e--;
    const char* s = e;
    while (s > begin_ && (isDigit(s[-1]) || s[-1] == '-')) s--;
    return std::string(s, size_t(e - s));
  }

  // place finds where a new value goes: the node to fill, or null to skip it.
  RawJson* place(JsonKind kind, bool& whole, std::vector<uint32_t>& live) {
    if (stack_.empty()) {
      // The root is stored even if no keep path matches; with no paths at all everything below it
      // is whole.
      whole = paths_.empty();
      for (uint32_t i = 0; i < paths_.size(); i++) live.push_back(i);
      root_.kind = kind;
      return &root_;
    }
    Frame& f = stack_.back();
    if (!f.node) return nullptr;
    bool array = f.node->kind == JsonKind::Array;
    whole = f.whole;
    if (!whole) {
      // The root's frame is at depth 0, so depth is the index of the step a child of the top frame
      // must match. With "results.*.id", the member results matches step 0, an element matches
      // step 1, and its id matches step 2, the last, and is kept whole.
      size_t depth = stack_.size() - 1;
      for (uint32_t i : f.live) {
        std::string_view step = paths_[i][depth];
        if (step != "*" && (array || step != f.key)) continue;
        if (paths_[i].size() == depth + 1) {
          whole = true;
          live.clear();
          break;
        }
        live.push_back(i);
      }
      // No path leads through here. A container skipped this way gets a frame with a null node,
      // which makes place skip everything inside it too.
      if (!whole && live.empty()) return nullptr;
    }
    RawJson* v = nullptr;
    if (array) {
      // Growing the vector can move earlier siblings, but their frames are already popped, so no
      // node pointer on the stack is left dangling.
      v = &f.node->items.emplace_back();
    } else {
      v = &f.node->members.emplace_back(RawJsonMember{std::move(f.key), RawJson{}}).second;
    }
    v->kind = kind;
    return v;
  }

  bool scalar(JsonKind kind, std::string text) {
    bool whole = false;
    std::vector<uint32_t> live;
    if (RawJson* v = place(kind, whole, live)) v->text = std::move(text);
    return true;
  }

  bool open(JsonKind kind) {
    // Skipped containers push frames as well, so the limit counts them; the 65th open level is
    // refused.
    if (stack_.size() >= size_t(kRawJsonMaxDepth)) {
      err_ = Errorf("json: nested too deeply");
      return false;
    }
    Frame f;
    f.node = place(kind, f.whole, f.live);
    stack_.push_back(std::move(f));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  const char* begin_;
  const char* seen_;
  std::vector<std::vector<std::string_view>> paths_;
  std::vector<Frame> stack_;
  RawJson root_;
  std::optional<Error> err_;
};

}  // namespace

Result<RawJson> ReadRawJson(std::string_view doc, const std::vector<std::string_view>& keep) {
  Reader r(doc, keep);
  Cursor first{doc.data(), r.seen()}, last{doc.data() + doc.size(), r.seen()};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &r);
  } catch (const std::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }
  if (!ok) return r.error().value_or(Errorf("json: unreadable document"));
  // root gives a reference, so without the move the whole tree would be copied.
  return std::move(r.root());
}

}  // namespace base
