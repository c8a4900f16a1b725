#include "cmd/panelvane/pool.h"

#include <atomic>
#include <vector>

#include "gtest/gtest.h"

namespace panelvane {
namespace {

// Every piece runs exactly once per Run, whatever the pool's size, and Run returns only after
// the last one: back-to-back runs would otherwise see a worker finishing the previous job.
TEST(Pool, RunsEveryPieceOnceBeforeReturning) {
  for (int size : {1, 2, 3, 8}) {
    Pool p(size);
    EXPECT_EQ(p.Size(), size);
    for (int n : {0, 1, 2, 7, 64}) {
      for (int round = 0; round < 50; round++) {
        std::vector<std::atomic<int>> hits(size_t(n > 0 ? n : 1));
        p.Run(n, [&](int i) { hits[size_t(i)].fetch_add(1); });
        for (int i = 0; i < n; i++) ASSERT_EQ(hits[size_t(i)].load(), 1) << size << " " << n;
      }
    }
  }
}

}  // namespace
}  // namespace panelvane
