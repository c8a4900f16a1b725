#include "base/rawjson.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/utf8.h"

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

  Reader(std::string_view doc, const std::vector<std::string_view>& keep,
         const std::vector<RawJsonList>& lists)
      : begin_(doc.data()), seen_(doc.data()), lists_(lists) {
    for (std::string_view k : keep) paths_.push_back(steps(k));
    for (const RawJsonList& l : lists) listPaths_.push_back(steps(l.path));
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
    RawJson* node = nullptr;      // null while skipping
    bool whole = false;           // everything below is kept
    std::vector<uint32_t> live;   // keep paths that match the path so far
    std::vector<uint32_t> lists;  // list paths that begin with the path so far
    int list = -1;                // the list this array is, if any
    std::string key;              // the member being read
  };

  static std::vector<std::string_view> steps(std::string_view path) {
    std::vector<std::string_view> out;
    while (true) {
      size_t dot = path.find('.');
      out.push_back(path.substr(0, dot));
      if (dot == std::string_view::npos) return out;
      path.remove_prefix(dot + 1);
    }
  }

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
    if (dropping_) return nullptr;
    if (stack_.empty()) {
      if (!count()) return nullptr;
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
      if (!whole && live.empty()) return nullptr;
    }
    if (!count()) return nullptr;
    RawJson* v = nullptr;
    if (array) {
      v = &f.node->items.emplace_back();
    } else {
      v = &f.node->members.emplace_back(RawJsonMember{std::move(f.key), RawJson{}}).second;
    }
    v->kind = kind;
    return v;
  }

  // count takes one more value into the budget; false when there is no room for it.
  bool count() {
    if (values_ < kRawJsonMaxValues) {
      values_++;
      return true;
    }
    if (recordAt_ == kNone) {
      if (!err_) err_ = Errorf("json: too many values");
    } else {
      dropping_ = true;  // the rest of this record is skipped, and then the record
    }
    return false;
  }

  // listParent tells whether a value placed now is a record: the element of a list's array,
  // outside any other record.
  bool listParent() const {
    return recordAt_ == kNone && !stack_.empty() && stack_.back().node && stack_.back().list >= 0;
  }

  // handOver gives the list's newest element to its reader, unless it was cut short, and drops
  // it together with the values it held.
  void handOver(Frame& parent) {
    RawJson& rec = parent.node->items.back();
    if (!dropping_ && lists_[size_t(parent.list)].each) lists_[size_t(parent.list)].each(rec);
    parent.node->items.pop_back();
    values_ = recordValues_;
    recordAt_ = kNone;
    dropping_ = false;
  }

  bool scalar(JsonKind kind, std::string text) {
    bool whole = false;
    std::vector<uint32_t> live;
    bool record = listParent();
    if (record) recordValues_ = values_;
    if (RawJson* v = place(kind, whole, live)) {
      v->text = std::move(text);
      if (record) handOver(stack_.back());
    }
    return !err_;
  }

  bool open(JsonKind kind) {
    if (stack_.size() >= size_t(kRawJsonMaxDepth)) {
      err_ = Errorf("json: nested too deeply");
      return false;
    }
    bool record = listParent();
    if (record) recordValues_ = values_;
    Frame f;
    f.node = place(kind, f.whole, f.live);
    if (f.node) {
      if (record) recordAt_ = stack_.size();
      listsOf(f, kind);
    }
    stack_.push_back(std::move(f));
    return !err_;
  }

  // listsOf finds the list paths that the new frame f lies on, the parent being on top.
  void listsOf(Frame& f, JsonKind kind) {
    if (listPaths_.empty() || recordAt_ != kNone) return;
    size_t depth = stack_.size();  // steps from the root to f
    if (stack_.empty()) {
      for (uint32_t i = 0; i < listPaths_.size(); i++) f.lists.push_back(i);
    } else {
      const Frame& p = stack_.back();
      bool array = p.node->kind == JsonKind::Array;
      for (uint32_t i : p.lists) {
        const auto& path = listPaths_[i];
        if (path.size() < depth) continue;
        std::string_view step = path[depth - 1];
        if (array ? step == "*" : step == p.node->members.back().first) f.lists.push_back(i);
      }
    }
    for (uint32_t i : f.lists) {
      if (kind == JsonKind::Array && listPaths_[i].size() == depth) f.list = int(i);
    }
  }

  bool close() {
    if (recordAt_ != kNone && stack_.size() - 1 == recordAt_) {
      stack_.pop_back();
      handOver(stack_.back());
      return true;
    }
    stack_.pop_back();
    return true;
  }

  static constexpr size_t kNone = size_t(-1);

  const char* begin_;
  const char* seen_;
  std::vector<std::vector<std::string_view>> paths_;
  const std::vector<RawJsonList>& lists_;
  std::vector<std::vector<std::string_view>> listPaths_;
  std::vector<Frame> stack_;
  size_t values_ = 0;        // values held: in the tree and in the record being read
  size_t recordAt_ = kNone;  // the stack index of the record being read
  size_t recordValues_ = 0;  // values held before it began
  bool dropping_ = false;    // the record being read is over its budget
  RawJson root_;
  std::optional<Error> err_;
};

}  // namespace

Result<RawJson> ReadRawJson(std::string_view doc, const std::vector<std::string_view>& keep,
                            const std::vector<RawJsonList>& lists) {
  // The tokenizer refuses a whole document for one bad byte in one string.
  std::string mended;
  if (!ValidUTF8(doc)) {
    mended = ToValidUTF8(doc);
    doc = mended;
  }
  Reader r(doc, keep, lists);
  Cursor first{doc.data(), r.seen()}, last{doc.data() + doc.size(), r.seen()};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, last, &r);
  } catch (const std::exception& e) {
    return Fail(std::string("json: ") + e.what());
  }
  if (!ok) return r.error().value_or(Errorf("json: unreadable document"));
  return std::move(r.root());
}

}  // namespace base
