// The XKCD shelf: the web comic in volumes of 20 strips, newest first, each strip captioned with
// its number, title and hover text.
#pragma once

#include <cstdint>
#include <string>

#include "catalog/catalog.h"

namespace catalog {

inline constexpr std::string_view XKCDBase = "https://xkcd.com";
inline constexpr std::string_view XKCDAuthor = "Randall Munroe";
// Strips in one volume.
inline constexpr int64_t kVolume = 20;

// xkcdInfo is one strip's record.
struct xkcdInfo {
  int64_t Num = 0;
  std::string SafeTitle;
  std::string Alt;
  std::string Img;  // the picture's address
  std::string Year;
};

struct XKCD : Shelf {
  std::string Base{XKCDBase};  // without a trailing "/"
  std::string Author{XKCDAuthor};

  base::Result<Listing> List(const base::Context& ctx, const Client& c,
                             int64_t page) const override;
  std::string Name() const override { return "XKCD"; }
  base::Status Resolve(const base::Context& ctx, const Client& c, Item& item) const override;

  // info reads strip n, or the newest strip when n < 1.
  base::Result<xkcdInfo> info(const base::Context& ctx, const Client& c, int64_t n) const;
};

}  // namespace catalog
