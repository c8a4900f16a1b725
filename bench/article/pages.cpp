/*
 * Lists the compressed pages beside the source tree, unpacks each into memory and sorts them,
 * because directory order is unspecified.
 */
#include "pages.h"

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/gzip.h"

namespace articlebench {

std::string Dir() { return PV_SOURCE_DIR "/../shared/realdata/articles/scrapinghub-benchmark"; }

std::vector<Page> LoadPages() {
  std::vector<Page> pages;
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::path(Dir()) / "html";
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string name = e.path().filename().string();
    const std::string ext = ".html.gz";
    // The length test keeps the subtraction from wrapping and drops a file named only ".html.gz",
    // so no id is empty.
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext))
      continue;
    auto gz = base::ReadFile(e.path().string());
    if (!gz) continue;
    // A page that fails to unpack stays, with empty html.
    pages.push_back(Page{name.substr(0, name.size() - ext.size()),
                         base::Gunzip(*gz, size_t(64) << 20).value_or("")});
  }
  std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.id < b.id; });
  return pages;
}

}  // namespace articlebench
