// "book.json": the metadata the downloader leaves beside a folder book's pages. Other programs
// write it too, so reading forgives anything short of broken JSON.
#include <fcntl.h>

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "library/internal.h"
#include "library/library.h"

namespace library {

namespace {

// InfoReader takes the members of the top-level object as they are read, without building a
// tree: a book.json of a hundred thousand keys costs one pass and no more memory than one value.
struct InfoReader {
  using Json = nlohmann::json;

  Info info;
  int depth = 0;
  bool object = false;  // the document is an object
  std::string member;   // the member being read, lower-cased

  // A member's value, when it is one of the top-level object's.
  bool top() const { return depth == 1; }
  void text(std::string& v) {
    // Document order, so that of two keys differing only in case the later one wins.
    if (member == "title") info.Title = base::CutChars(v, base::kTitleChars);
    if (member == "credit") info.Credit = base::CutChars(v, base::kTitleChars);
    if (member == "source") info.Source = std::move(v);
  }

  bool null() { return true; }
  bool boolean(bool v) {
    if (top() && member == "ltr") info.LTR = v;
    return true;
  }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string& v) {
    if (top()) text(v);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(size_t) {
    if (depth == 0) object = true;
    depth++;
    return true;
  }
  bool key(std::string& k) {
    if (top()) member = base::ToLower(k);
    return true;
  }
  bool end_object() {
    depth--;
    return true;
  }
  bool start_array(size_t) {
    depth++;
    return true;
  }
  bool end_array() {
    depth--;
    return true;
  }
  bool parse_error(size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

namespace {

std::optional<Info> parseInfo(std::string_view text) {
  InfoReader r;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &r);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || !r.object) return std::nullopt;
  return r.info;
}

}  // namespace

Info ParseInfo(std::string_view text) { return parseInfo(text).value_or(Info{}); }

namespace detail {

Info readInfoAt(int dirfd) { return readInfoFile(dirfd).value_or(Info{}); }

std::optional<Info> readInfoFile(int dirfd) {
  auto text = readAt(dirfd, "book.json", kMaxInfoBytes, false);
  if (!text) return std::nullopt;
  return parseInfo(*text);
}

}  // namespace detail

Info ReadInfo(const std::string& dir) {
  auto text = detail::readAt(AT_FDCWD, detail::joinPath(dir, "book.json"), kMaxInfoBytes, false);
  return text ? ParseInfo(*text) : Info{};
}

std::string EncodeInfo(const Info& info) {
  base::OrderedJson j;
  j["Title"] = base::CutChars(info.Title, base::kTitleChars);
  if (!info.Credit.empty()) j["Credit"] = base::CutChars(info.Credit, base::kTitleChars);
  if (!info.Source.empty()) j["Source"] = info.Source;
  if (info.LTR) j["LTR"] = true;
  // Titles come from the web; a stray invalid byte must not lose the whole file.
  return j.dump(1, ' ', false, base::OrderedJson::error_handler_t::replace);
}

base::Status WriteInfo(const std::string& dir, const Info& info) {
  return base::WriteFileAtomic(detail::joinPath(dir, "book.json"), EncodeInfo(info));
}

}  // namespace library
