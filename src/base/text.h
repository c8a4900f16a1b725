#pragma once

#include <string>
#include <string_view>

namespace base {

// Quote renders s as a double-quoted literal the way Go's %q does: printable characters as they
// are, \a \b \f \n \r \t \v \\ \" escaped, other control and invalid bytes as \xNN or \uNNNN.
std::string Quote(std::string_view s);

// Sha1Hex is the lower-case hex SHA-1 digest of data.
std::string Sha1Hex(std::string_view data);

}  // namespace base
