#include "feeds/sources.h"

#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "feeds/discover.h"

namespace feeds {
namespace {

// A line past this length ends the reading of "sources.txt", like a line scanner's full buffer.
constexpr size_t kMaxLine = 64 << 10;

const std::vector<std::string> kMangaWords = {"manga", "manhwa", "webtoon", "light novel"};

std::vector<std::string> splitAt(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.emplace_back(s.substr(start, at == s.npos ? s.npos : at - start));
    if (at == s.npos) return out;
    start = at + 1;
  }
}

// hostAsWritten is the authority of an address without its user part, port kept, letters
// untouched: the name a site gets when its line names none.
std::string hostAsWritten(std::string_view address) {
  size_t start = address.find("://");
  if (start == address.npos) return "";
  std::string_view rest = address.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = rest.rfind('@'); at != rest.npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

std::string join(const std::vector<std::string>& words, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i) out += sep;
    out += words[i];
  }
  return out;
}

// sourceOf builds a source from one trimmed line, or reports that the line is unusable.
bool sourceOf(std::string_view line, Source& out) {
  std::vector<std::string> fields = splitAt(line, '|');
  for (auto& f : fields) f = std::string(base::TrimSpace(f));
  std::string name, address;
  if (fields.size() == 1) {
    address = fields[0];
  } else {
    name = fields[0];
    address = fields[1];
  }
  if (!address.empty() && address.find("://") == std::string::npos) address = "https://" + address;
  // The host is judged as written: the URL parser would take "https:///x" as host "x".
  std::string written = hostAsWritten(address);
  auto u = net::Parse(address);
  if (!u || u->Host.empty() || written.empty() || !base::HasPrefix(u->Scheme, "http")) {
    return false;
  }
  if (name.empty()) {
    name = std::move(written);
    // A host that is "www." and nothing more keeps it: a source needs a name to show.
    if (base::HasPrefix(name, "www.") && name.size() > 4) name.erase(0, 4);
  }
  std::vector<std::string> filter;
  if (fields.size() >= 3) {
    for (const auto& w : splitAt(fields[2], ',')) {
      std::string word = base::ToLower(base::TrimSpace(w));
      if (!word.empty()) filter.push_back(std::move(word));
    }
  }
  out = Source{std::move(name), std::move(address), std::move(filter)};
  return true;
}

// The mark of a switched-off line; reading accepts any spacing around "off:".
constexpr std::string_view kOff = "# off: ";

// placed is a site with the index of its line among SettingLinesAt's, or none for a built-in.
struct placed {
  Site site;
  std::optional<size_t> line;
};

// offBody is where the source line starts inside the body of a switched-off line; none when
// the line is another comment.
std::optional<size_t> offBody(const base::SettingLine& l) {
  std::string_view v = l.value;
  if (v.empty() || v.front() != '#') return std::nullopt;
  size_t k = size_t(v.data() - l.body.data()) + 1;
  while (k < l.body.size() && (l.body[k] == ' ' || l.body[k] == '\t')) k++;
  if (l.body.substr(k, 4) != "off:") return std::nullopt;
  k += 4;
  if (k < l.body.size() && l.body[k] == ' ') k++;
  return k;
}

std::vector<placed> placedSites(const std::optional<std::string>& text,
                                std::vector<base::SettingLine>& lines) {
  std::vector<placed> out;
  if (text) lines = base::SettingLinesAt(*text);
  bool anyOn = false;
  for (size_t i = 0; i < lines.size(); i++) {
    const base::SettingLine& l = lines[i];
    if (l.value.empty()) continue;
    Source s;
    if (l.value.front() != '#') {
      if (!sourceOf(l.value, s)) continue;
      out.push_back({{std::move(s), true, false}, i});
      anyOn = true;
    } else if (auto k = offBody(l)) {
      if (!sourceOf(base::TrimSpace(l.body.substr(*k)), s)) continue;
      out.push_back({{std::move(s), false, false}, i});
    }
  }
  if (!anyOn) {
    std::vector<placed> all;
    for (const Source& b : builtinSources()) all.push_back({{b, true, true}, std::nullopt});
    for (auto& p : out) all.push_back(std::move(p));
    out = std::move(all);
  }
  return out;
}

std::string lineOf(const Source& s) {
  std::string out = s.Name + " | " + s.URL;
  if (!s.Filter.empty()) out += " | " + join(s.Filter, ", ");
  return out;
}

}  // namespace

std::vector<Site> Sites(const std::optional<std::string>& text) {
  std::vector<base::SettingLine> lines;
  std::vector<Site> out;
  for (auto& p : placedSites(text, lines)) out.push_back(std::move(p.site));
  return out;
}

base::Result<std::string> SwitchSite(const std::optional<std::string>& text, size_t i) {
  std::vector<base::SettingLine> lines;
  std::vector<placed> sites = placedSites(text, lines);
  if (i >= sites.size()) return base::Fail("no such site");
  const placed& p = sites[i];
  size_t on = 0;
  for (const auto& s : sites) on += s.site.On;
  if (p.site.On && on == 1) return base::Fail("the last site on stays on");

  std::string out = text ? *text : std::string();
  // A commented line past the length where reading stops would hide every site after it.
  if (p.site.On && p.line) {
    const base::SettingLine& l = lines[*p.line];
    size_t raw = l.end - l.begin - ((*text)[l.end - 1] == '\n' ? 1 : 0);
    if (raw + kOff.size() > kMaxLine) return base::Fail("the line is too long to switch off");
  }
  if (p.line) {
    const base::SettingLine& l = lines[*p.line];
    size_t start = size_t(l.body.data() - text->data());
    if (p.site.On) {
      out.replace(start, l.body.size(), std::string(kOff) + std::string(l.body));
    } else {
      out.replace(start, l.body.size(), l.body.substr(*offBody(l)));
    }
  }
  if (sites.front().site.Builtin) {
    const auto& builtin = builtinSources();
    for (size_t j = 0; j < builtin.size(); j++) {
      std::string line = lineOf(builtin[j]);
      out = base::AppendLine(std::move(out), j == i ? std::string(kOff) + line : line);
    }
  }
  return out;
}

const std::vector<Source>& builtinSources() {
  static const std::vector<Source> list = {
      {"Anime News Network", "https://www.animenewsnetwork.com/news/rss.xml?ann-edition=us",
       kMangaWords},
      {"Anime Corner", "https://animecorner.me/category/news/manga-news/feed/", {}},
      {"Comics Beat", "https://www.comicsbeat.com/category/manga/feed/", {}},
      {"Animehunch", "https://animehunch.com/tag/manga-news/feed/", {}},
      {"MyAnimeList", "https://myanimelist.net/rss/news.xml", kMangaWords},
      {"Otaku USA", "https://otakuusamagazine.com/feed/", {"manga", "manhwa", "webtoon"}},
      {"Kodansha", "https://kodansha.us/feed/", {}},
      {"The OASG", "https://www.theoasg.com/feed/", {}},
  };
  return list;
}

std::vector<Source> LoadSources(const std::string& path) {
  auto data = base::ReadFile(path);
  if (!data) return builtinSources();
  std::vector<Source> out;
  for (std::string_view line : base::SettingLines(*data)) {
    Source s;
    if (sourceOf(line, s)) out.push_back(std::move(s));
  }
  if (out.empty()) return builtinSources();
  return out;
}

bool matches(const Item& item, const std::vector<std::string>& filter) {
  if (filter.empty()) return true;
  std::string text =
      base::ToLower(item.Title + " " + item.Summary + " " + item.Tags + " " + item.Link);
  for (const auto& word : filter) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

base::Result<std::vector<Item>> FetchOne(const base::Context& ctx, const net::Client& client,
                                         const Source& source) {
  auto items = resolve(ctx, client, source.Name, source.URL);
  if (!items) return items.error();
  std::vector<Item> kept;
  for (auto& it : *items) {
    if (matches(it, source.Filter)) kept.push_back(std::move(it));
  }
  if (kept.empty()) return base::Fail("nothing matching " + base::Quote(join(source.Filter, ", ")));
  return kept;
}

Fetched FetchAll(const base::Context& ctx, const net::Client& client,
                 const std::vector<Source>& sources, const Progress& progress) {
  Fetched out;
  out.Reports.resize(sources.size());
  std::mutex mu;
  size_t done = 0;
  auto fetch = [&](size_t i) {
    const Source& s = sources[i];
    auto items = FetchOne(ctx, client, s);
    Report rep;
    rep.Name = s.Name;
    rep.URL = s.URL;
    if (auto feed = discoveryCache().Get(s.URL)) {
      rep.Feed = *feed;
      rep.Headlines = feed->empty();
    }
    std::lock_guard lk(mu);
    if (!items) {
      rep.Err = items.error();
      out.Failures.insert_or_assign(s.Name, items.error());
    } else {
      rep.Kept = items->size();
      for (auto& it : *items) out.Items.push_back(std::move(it));
    }
    out.Reports[i] = std::move(rep);
    // Under the lock, so that the counts are told in order.
    if (progress) progress(++done, sources.size());
  };
  std::vector<std::thread> tasks;
  tasks.reserve(sources.size());
  for (size_t i = 0; i < sources.size(); i++) {
    try {
      tasks.emplace_back(fetch, i);
    } catch (const std::system_error&) {
      // No thread to be had: this source is fetched here instead of being lost.
      fetch(i);
    }
  }
  for (auto& t : tasks) t.join();
  return out;
}

base::Result<Body> get(const base::Context& ctx, const net::Client& client, std::string_view url) {
  auto r = net::Get(ctx, client, url, maxBody,
                    {{"Accept",
                      "application/rss+xml, application/atom+xml, application/xml, text/xml, "
                      "text/html, */*"}});
  if (!r) return r.error();
  return Body{std::move(r->Body), std::move(r->URL)};
}

}  // namespace feeds
