#include "pages.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>

#include "base/files.h"

namespace articlebench {

std::string Dir() { return PV_SOURCE_DIR "/../shared/realdata/articles/scrapinghub-benchmark"; }

std::string Gunzip(const std::string& gz) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "";
  std::string out;
  char buf[1 << 16];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = uInt(gz.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : "";
}

std::vector<Page> LoadPages() {
  std::vector<Page> pages;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(Dir()) / "html";
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    const std::string ext = ".html.gz";
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext))
      continue;
    auto gz = base::ReadFile(e.path().string());
    if (!gz) continue;
    pages.push_back(Page{name.substr(0, name.size() - ext.size()), Gunzip(*gz)});
  }
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.id < b.id; });
  return pages;
}

}  // namespace articlebench
