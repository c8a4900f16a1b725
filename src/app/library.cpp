// The LIBRARY tab's logic: the book list, reading positions saved in library.json, covers made in
// the background, the grid's cells, selection and deletion.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/json.h"
#include "base/text.h"
#include "base/utf8.h"
#include "img/codec.h"
#include "ui/frame.h"
#include "ui/geometry.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr int kCoverQuality = 85;
// Our covers are a few tens of KiB; anything much larger in their place is not one of ours.
constexpr uintmax_t kMaxCoverBytes = 2 << 20;

// readCover loads a cover file made earlier, or null when there is none that fits w × h.
ui::Picture readCover(const std::string& path, int64_t w, int64_t h) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec || size > kMaxCoverBytes) return nullptr;
  auto data = base::ReadFile(path);
  if (!data) return nullptr;
  auto hdr = img::Sniff(*data);
  if (!hdr || hdr->format != img::Format::JPEG || hdr->w > w || hdr->h > h) return nullptr;
  auto p = img::Decode(*data);
  if (!p) return nullptr;
  return toRGBA(std::move(*p));
}

// cleanPath is path made lexically normal without a trailing separator.
fs::path cleanPath(const std::string& path) {
  std::string s = fs::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool intField(const base::Json& v, int64_t& out) {
  if (!v.is_number_integer()) return false;
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return false;
  out = v.get<int64_t>();
  return true;
}

}  // namespace

ui::Picture toRGBA(img::RGBA p) { return std::make_shared<const img::RGBA>(std::move(p)); }

std::string encodeLib(const std::map<std::string, bookState>& state, std::string_view last) {
  base::OrderedJson j = base::OrderedJson::object();
  for (const auto& [id, s] : state) {
    base::OrderedJson e = base::OrderedJson::object();
    e["Page"] = s.Page;
    e["Half"] = s.Half;
    e["LTR"] = s.LTR;
    e["Split"] = s.Split;
    e["Pages"] = s.Pages;
    // Keys added later go after the first five, whose order older readers may rely on.
    e["Trim"] = s.Trim;
    e["Shift"] = s.Shift;
    j[id] = std::move(e);
  }
  if (!last.empty()) j[kLastKey] = std::string(last);
  // A file name that is not valid UTF-8 cannot be a JSON key as it stands; writing it with
  // U+FFFD keeps every other position saved (scan finds the book again under that spelling).
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::map<std::string, bookState> decodeLib(std::string_view text, std::string* last) {
  std::map<std::string, bookState> out;
  base::Json j = base::Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return out;
  for (const auto& [id, v] : j.items()) {
    if (id == kLastKey) {
      if (last && v.is_string()) *last = v.get<std::string>();
      continue;
    }
    if (!v.is_object()) continue;
    // Fields missing from an entry are zero, as in a record decoded from it.
    bookState s{0, 0, false, false, 0};
    for (const auto& [k, f] : v.items()) {
      std::string key = base::ToLower(k);
      if (key == "page") {
        intField(f, s.Page);
      } else if (key == "half") {
        intField(f, s.Half);
      } else if (key == "pages") {
        intField(f, s.Pages);
      } else if (key == "ltr" && f.is_boolean()) {
        s.LTR = f.get<bool>();
      } else if (key == "split" && f.is_boolean()) {
        s.Split = f.get<bool>();
      } else if (key == "trim" && f.is_boolean()) {
        s.Trim = f.get<bool>();
      } else if (key == "shift" && f.is_boolean()) {
        s.Shift = f.get<bool>();
      }
    }
    out[id] = s;
  }
  return out;
}

std::string App::libDir() const {
  return cfg.LibDir.empty() ? cfg.DataDir + "/library" : cfg.LibDir;
}

std::string App::statePath() const { return cfg.DataDir + "/library.json"; }

std::string App::coverPath(const std::string& id) const {
  return cfg.DataDir + "/covers/" + base::Sha1Hex(id) + ".jpg";
}

bookState& App::st(const library::Book& b) {
  auto it = l.state.find(b.ID);
  if (it == l.state.end()) {
    it = l.state.emplace(b.ID, bookState{0, 0, b.Info.LTR, true, 0}).first;
  }
  return it->second;
}

void App::scan() {
  if (!l.loaded) {
    l.loaded = true;
    if (auto text = base::ReadFile(statePath())) l.state = decodeLib(*text, &l.last);
  }
  (void)base::MkdirAll(libDir());
  l.books = library::Scan(libDir());
  std::vector<library::Book> need;
  for (const auto& b : l.books) {
    // library.json holds a name that is not valid UTF-8 under its U+FFFD spelling.
    if (!l.state.contains(b.ID) && !base::ValidUTF8(b.ID)) {
      if (auto it = l.state.find(base::ToValidUTF8(b.ID)); it != l.state.end()) {
        bookState s = it->second;
        l.state.erase(it);
        l.state[b.ID] = s;
      }
      if (l.last == base::ToValidUTF8(b.ID)) l.last = b.ID;
    }
    if (l.cover.contains(b.ID)) continue;
    if (auto c = readCover(coverPath(b.ID), ui::thumbW, ui::thumbH)) {
      l.cover[b.ID] = std::move(c);
    } else {
      need.push_back(b);
    }
  }
  if (need.empty()) return;
  wg.Add();
  std::thread([this, need = std::move(need), w = ui::thumbW, h = ui::thumbH]() mutable {
    makeCovers(std::move(need), w, h);
  }).detach();
}

void App::makeCovers(std::vector<library::Book> books, int64_t w, int64_t h) {
  // A book whose first page cannot be had is marked on the shelf, with the reason, as soon as
  // that is known.
  auto damaged = [&](const library::Book& b, const std::string& why) {
    std::lock_guard lk(mu);
    auto it = std::find_if(l.books.begin(), l.books.end(),
                           [&](const library::Book& x) { return x.ID == b.ID; });
    if (it == l.books.end()) return;
    bool known = l.damaged.contains(b.ID);
    l.damaged[b.ID] = why;
    int64_t i = it - l.books.begin();
    if (!known && onList() && tab == 2 && i / ui::gridPerPage == l.page) draw();
  };
  for (const auto& b : books) {
    auto rd = library::Open(b);
    if (!rd) {
      damaged(b, rd.error().msg);
      continue;
    }
    int64_t pages = rd->Pages();
    ui::Picture c;
    {
      // Only a cover's worth of pixels: JPEG pages decode reduced toward the cover box.
      auto p = rd->PageAtLeast(0, int(w), int(h));
      rd->Close();
      if (!p) {
        damaged(b, "page 1: " + p.error().msg);
        continue;
      }
      c = toRGBA(ui::Fit(*p, p->Rect(), w, h));
    }
    if (auto jpeg = img::EncodeJPEG(*c, kCoverQuality)) {
      // Two overlapping cover tasks may write the same file; each replaces it whole.
      (void)base::WriteFileAtomic(coverPath(b.ID), *jpeg);
    }
    std::lock_guard lk(mu);
    // The list may have changed meanwhile; a book deleted since keeps no state.
    auto it = std::find_if(l.books.begin(), l.books.end(),
                           [&](const library::Book& x) { return x.ID == b.ID; });
    if (it == l.books.end()) continue;
    l.cover[b.ID] = c;
    l.damaged.erase(b.ID);
    st(*it).Pages = pages;
    // Covers show as they come, when their cell is on the grid page showing.
    int64_t i = it - l.books.begin();
    if (onList() && tab == 2 && i / ui::gridPerPage == l.page) draw();
  }
  {
    std::lock_guard lk(mu);
    saveLib();
  }
  wg.Done();
}

void App::saveLib() {
  std::string text;
  try {
    text = encodeLib(l.state, l.last);
  } catch (const std::exception&) {
    return;
  }
  (void)base::WriteFileAtomic(statePath(), text);
}

std::vector<ui::BookCell> App::cells() const {
  std::vector<ui::BookCell> out;
  out.reserve(l.books.size());
  for (const auto& b : l.books) {
    ui::BookCell c;
    c.Title = b.Title;
    // A title made from the series ("Sky Couriers 2") says it already.
    if (!base::ToLower(b.Title).starts_with(base::ToLower(b.Series))) c.Series = b.Series;
    if (auto it = l.cover.find(b.ID); it != l.cover.end()) c.Cover = it->second;
    auto it = l.state.find(b.ID);
    if (l.damaged.contains(b.ID)) {
      c.Progress = "cannot be opened";
      c.Damaged = true;
    } else if (it == l.state.end() || it->second.Pages < 1) {
      c.Progress = "new";
    } else if (const bookState& s = it->second; s.Page == 0 && s.Half == 0) {
      c.Progress = fmt::format("{} pages", s.Pages);
    } else if (s.Page < s.Pages - 1) {
      c.Progress = fmt::format("page {} of {}", s.Page + 1, s.Pages);
    } else {
      c.Progress = fmt::format("finished  \u00b7  {} pages", s.Pages);
    }
    out.push_back(std::move(c));
  }
  return out;
}

std::string App::resumeLabel() const {
  // A book that no longer opens is not offered; it is again once it does.
  if (l.last.empty() || l.damaged.contains(l.last)) return "";
  auto b = std::find_if(l.books.begin(), l.books.end(),
                        [&](const library::Book& x) { return x.ID == l.last; });
  if (b == l.books.end()) return "";
  auto s = l.state.find(l.last);
  const int64_t page = s == l.state.end() ? 0 : std::max<int64_t>(s->second.Page, 0);
  return fmt::format("{}  \u00b7  p. {}", b->Title, page + 1);
}

void App::resume() {
  for (size_t i = 0; i < l.books.size(); i++) {
    if (l.books[i].ID == l.last) return openBook(int64_t(i));
  }
}

void App::endSelect() {
  l.edit = false;
  l.confirm = false;
  l.sel.clear();
}

void App::tapDelete() {
  std::vector<library::Book> chosen;
  for (const auto& b : l.books) {
    if (l.sel.contains(b.ID)) chosen.push_back(b);
  }
  if (chosen.empty()) return;
  if (!l.confirm) {
    l.confirm = true;
    draw();
    return;
  }
  for (const auto& b : chosen) remove(b);
  endSelect();
  scan();
  draw();
  turned();
}

void App::remove(const library::Book& b) {
  fs::path root = cleanPath(libDir()), p = cleanPath(b.Path);
  fs::path rel = p.lexically_relative(root);
  // Only what lies inside the library folder, and never the folder itself, is deleted.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return;
  if (l.rd && l.book.ID == b.ID) closeBook();
  // The scan is old news: the path is checked again as it is deleted, and a book whose path
  // now passes through a link keeps its state, for there is nothing of it to delete.
  if (!library::Remove(root.string(), rel.generic_string(), b.Zip)) return;
  std::error_code ec;
  fs::remove(coverPath(b.ID), ec);
  l.cover.erase(b.ID);
  l.state.erase(b.ID);
  l.damaged.erase(b.ID);
  if (l.last == b.ID) l.last.clear();
  saveLib();
}

}  // namespace app
