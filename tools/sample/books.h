// The sample library: a few small books drawn here, one of each kind the library shows.
#pragma once

#include <string>

#include "base/result.h"

namespace sample {

// WriteBooks writes the sample books into folder lib and returns how many it wrote.
base::Result<int> WriteBooks(const std::string& lib);

// WriteLongBook writes "A Long Read", n pages of 1800 × 2700 read left to right, into lib.
base::Status WriteLongBook(const std::string& lib, int n);

}  // namespace sample
