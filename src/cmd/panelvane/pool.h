// A fixed set of worker threads that the display adaptor keeps for its whole life, so that a
// frame's conversion does not pay for starting threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace panelvane {

struct Pool {
  // threads counts the caller too: a pool of 1 runs everything on the caller.
  explicit Pool(int threads);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Run calls fn(i) once for every i in 0..n-1, spread over the workers and the calling thread,
  // and returns when all calls have returned. Pieces are claimed one at a time, so a worker held
  // up by another process does not hold up the rest. One Run at a time.
  template <typename Fn>
  void Run(int n, Fn&& fn) {
    run(
        n, [](void* f, int i) { (*static_cast<std::remove_reference_t<Fn>*>(f))(i); }, &fn);
  }
  int Size() const { return int(threads.size()) + 1; }

  // SizeForMachine is the pool size that uses every core.
  static int SizeForMachine();

 private:
  using Job = void (*)(void*, int);
  void run(int n, Job job, void* arg);
  void work();
  void claim(Job job, void* arg, int n);

  std::mutex mu;
  std::condition_variable wake, idle;
  uint64_t gen = 0;   // bumped by every Run so sleeping workers notice it
  Job job = nullptr;  // null once the caller stops accepting helpers
  void* arg = nullptr;
  int count = 0;
  int active = 0;  // workers inside the current job
  bool stop = false;
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
};

}  // namespace panelvane
