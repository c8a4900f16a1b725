// Books made at test time: temporary folders, zip archives written with libzip, small pages.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <zip.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/files.h"
#include "img/codec.h"

namespace libtest {

namespace fs = std::filesystem;

// TempDir is a fresh folder removed with everything inside at the end of the test.
struct TempDir {
  std::string path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "pvlib-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  std::string operator/(const std::string& rel) const { return path + "/" + rel; }
};

struct Member {
  std::string name;  // ending in "/" for a folder entry
  std::string data;
  bool store = false;  // kept uncompressed
};

inline void writeZip(const std::string& path, const std::vector<Member>& members) {
  fs::create_directories(fs::path(path).parent_path());
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr) << path;
  for (const auto& m : members) {
    if (!m.name.empty() && m.name.back() == '/') {
      zip_dir_add(z, m.name.substr(0, m.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    zip_source_t* s = zip_source_buffer(z, m.data.data(), m.data.size(), 0);
    zip_int64_t i = zip_file_add(z, m.name.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << m.name;
    if (m.store) zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(z), 0) << path;
}

inline void writeFile(const std::string& path, const std::string& data) {
  ASSERT_TRUE(base::WriteFile(path, data)) << path;
}

// page is a w × h JPEG whose colour is shade, so a test can tell pages apart by size or colour.
inline std::string page(int w, int h, uint8_t shade = 128) {
  img::RGBA p = img::RGBA::Uninit(w, h);
  p.Fill(p.Rect(), {shade, shade, shade, 255});
  return *img::EncodeJPEG(p, 90);
}

// pngHeader is the start of a PNG that claims w × h pixels and holds none of them; 8-bit RGB
// unless depth and colour type say otherwise.
inline std::string pngHeader(uint32_t w, uint32_t h, uint8_t depth = 8, uint8_t type = 2) {
  std::string s = "\x89PNG\r\n\x1a\n";
  auto be32 = [&](uint32_t v) {
    for (int k = 3; k >= 0; k--) s += char((v >> (8 * k)) & 0xFF);
  };
  be32(13);
  s += "IHDR";
  be32(w);
  be32(h);
  s += char(depth);
  s += char(type);
  s += std::string("\x00\x00\x00", 3);
  be32(0);  // CRC left wrong: only the header matters
  return s;
}

}  // namespace libtest
