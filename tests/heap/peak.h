// The most heap a piece of code holds at once, for tests that bound what reading an input costs.
// Counts every thread's operator new, so code under test should not share the process with busy
// threads of its own making beyond those it starts (a fixture server's copies count too).
#pragma once

#include <cstdint>

namespace heaptest {

// Peak counts from its construction: Bytes is the most bytes allocated and not yet freed at any
// moment since. Blocks freed that were allocated before it began are not taken off.
class Peak {
 public:
  Peak();
  ~Peak();
  Peak(const Peak&) = delete;
  Peak& operator=(const Peak&) = delete;
  int64_t Bytes() const;
};

}  // namespace heaptest
