// The data folder's settings files: the shared line reader and the source list built from it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/files.h"
#include "base/text.h"
#include "base/utf8.h"
#include "feeds/sources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::string_view line : base::SettingLines(text)) {
    if (line.empty() || line.front() == '#' || line.data() < text.data() ||
        line.data() + line.size() > text.data() + text.size()) {
      __builtin_trap();
    }
  }
  static const std::string path = [] {
    const char* dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fuzz_sources." + std::to_string(getpid()) +
           ".txt";
  }();
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  for (const feeds::Source& s : feeds::LoadSources(path)) {
    // Schemes are case-insensitive ("Http://" is kept as written).
    if (s.Name.empty() || !base::ToLower(s.URL).starts_with("http")) __builtin_trap();
  }
  return 0;
}
