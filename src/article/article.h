// Reading a story's web page: fetching it and reducing it to headings, paragraphs and pictures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "article/block.h"
#include "base/context.h"
#include "base/result.h"
#include "net/net.h"

namespace article {

// Fetch downloads a page (at most 6 MiB of it) and extracts its article; a page with less than
// 500 bytes of text fails with "no readable article text".
base::Result<std::vector<Block>> Fetch(const base::Context& ctx, const net::Client& client,
                                       std::string_view url, std::string_view userAgent);

// Extract reduces an HTML page to its article blocks; base is the page's own address, against which
// relative picture addresses are resolved.
base::Result<std::vector<Block>> Extract(std::string_view input, std::string_view base);

// Chars is the total byte length of the text of all blocks that are not pictures.
size_t Chars(const std::vector<Block>& blocks);

}  // namespace article
