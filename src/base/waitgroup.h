#pragma once

#include <condition_variable>
#include <mutex>

namespace base {

// WaitGroup counts running tasks so that shutdown can wait for them.
class WaitGroup {
 public:
  void Add(int n = 1);
  void Done();
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int n_ = 0;
};

}  // namespace base
