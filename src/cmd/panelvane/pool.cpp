#include "cmd/panelvane/pool.h"

#include <algorithm>

namespace panelvane {

Pool::Pool(int n) {
  for (int i = 1; i < n; i++) threads.emplace_back([this] { work(); });
}

Pool::~Pool() {
  {
    std::lock_guard<std::mutex> l(mu);
    stop = true;
  }
  wake.notify_all();
  for (auto& t : threads) t.join();
}

int Pool::SizeForMachine() { return int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u)); }

void Pool::claim(Job fn, void* a, int n) {
  for (int i = next.fetch_add(1, std::memory_order_relaxed); i < n;
       i = next.fetch_add(1, std::memory_order_relaxed))
    fn(a, i);
}

void Pool::run(int n, Job fn, void* a) {
  if (n <= 0) return;
  if (threads.empty() || n == 1) {
    for (int i = 0; i < n; i++) fn(a, i);
    return;
  }
  {
    std::lock_guard<std::mutex> l(mu);
    gen++;
    job = fn;
    arg = a;
    count = n;
    next.store(0, std::memory_order_relaxed);
  }
  wake.notify_all();
  claim(fn, a, n);
  // Every piece is claimed; a worker that has not joined yet must not join late (the job's
  // state dies with this call), and the ones that joined must finish their pieces.
  std::unique_lock<std::mutex> l(mu);
  job = nullptr;
  idle.wait(l, [this] { return active == 0; });
}

void Pool::work() {
  uint64_t seen = 0;
  std::unique_lock<std::mutex> l(mu);
  for (;;) {
    wake.wait(l, [&] { return stop || gen != seen; });
    if (stop) return;
    seen = gen;
    if (!job) continue;
    Job fn = job;
    void* a = arg;
    int n = count;
    active++;
    l.unlock();
    claim(fn, a, n);
    l.lock();
    if (--active == 0) idle.notify_all();
  }
}

}  // namespace panelvane
