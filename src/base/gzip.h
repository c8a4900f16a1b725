#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// Gunzip inflates a gzip body (all its members) up to limit bytes. It is empty when the body is
// not gzip or nothing could be inflated; a damaged tail keeps what came out before it.
std::optional<std::string> Gunzip(std::string_view in, size_t limit);

}  // namespace base
