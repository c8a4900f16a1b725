// Pictures of the panel for the page, made for speed: they go out after every update.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace emu {

// panelPNG writes w×h pixels of the panel's RGB565 format, row after row, as an 8-bit RGB PNG.
base::Result<std::string> panelPNG(const std::vector<uint16_t>& px, int w, int h);

}  // namespace emu
