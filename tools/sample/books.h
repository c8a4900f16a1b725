// The sample library: a few small books drawn here, one of each kind the library shows.
#pragma once

#include <string>

#include "base/result.h"

namespace sample {

// WriteBooks writes the sample books into folder lib and returns how many it wrote.
base::Result<int> WriteBooks(const std::string& lib);

}  // namespace sample
