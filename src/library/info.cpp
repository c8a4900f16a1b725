// "book.json": the metadata the downloader leaves beside a folder book's pages. Other programs
// write it too, so reading forgives anything short of broken JSON.
#include <fcntl.h>

#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "library/internal.h"
#include "library/library.h"

namespace library {

Info ParseInfo(std::string_view text) {
  // Document order, so that of two keys differing only in case the later one wins.
  auto j = base::OrderedJson::parse(text, nullptr, false);
  Info info;
  if (!j.is_object()) return info;
  for (const auto& [key, v] : j.items()) {
    std::string k = base::ToLower(key);
    if (v.is_string()) {
      if (k == "title") info.Title = base::CutChars(v.get<std::string>(), base::kTitleChars);
      if (k == "credit") info.Credit = base::CutChars(v.get<std::string>(), base::kTitleChars);
      if (k == "source") info.Source = v.get<std::string>();
    } else if (v.is_boolean() && k == "ltr") {
      info.LTR = v.get<bool>();
    }
  }
  return info;
}

namespace detail {

Info readInfoAt(int dirfd) {
  auto text = readAt(dirfd, "book.json", kMaxInfoBytes, false);
  return text ? ParseInfo(*text) : Info{};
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
