// The real-world article pages shared by the article benchmarks, read from beside the repo.
#pragma once

#include <string>
#include <vector>

namespace articlebench {

struct Page {
  std::string id;    // file name without ".html.gz"
  std::string html;  // decompressed
};

// Dir is where the pages and their ground truth live.
std::string Dir();
// LoadPages reads every html/*.html.gz of Dir(), sorted by name; empty when the folder is absent.
std::vector<Page> LoadPages();

}  // namespace articlebench
