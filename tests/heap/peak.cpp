// Replaces the global operator new and delete of the test program it is linked into.
#include "heap/peak.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> counting{false};
std::atomic<int64_t> live{0}, peak{0};
// Blocks are marked so that a block allocated before counting began is not taken off when it
// is freed: only those with the mark were counted.
constexpr size_t kHead = 16;
constexpr uint64_t kCounted = 0x70ea6c0a7ed0b10cULL, kPlain = 0x9a1f5e3c0b7d2e61ULL;

void* allocate(size_t n) {
  void* raw = std::malloc(n + kHead);
  if (!raw) throw std::bad_alloc();
  bool on = counting.load(std::memory_order_relaxed);
  *static_cast<uint64_t*>(raw) = on ? kCounted : kPlain;
  if (on) {
    int64_t now = live.fetch_add(int64_t(malloc_usable_size(raw)), std::memory_order_relaxed) +
                  int64_t(malloc_usable_size(raw));
    int64_t was = peak.load(std::memory_order_relaxed);
    while (now > was && !peak.compare_exchange_weak(was, now, std::memory_order_relaxed)) {
    }
  }
  return static_cast<char*>(raw) + kHead;
}

void release(void* p) {
  if (!p) return;
  void* raw = static_cast<char*>(p) - kHead;
  if (*static_cast<uint64_t*>(raw) == kCounted) {
    live.fetch_sub(int64_t(malloc_usable_size(raw)), std::memory_order_relaxed);
  }
  std::free(raw);
}

}  // namespace

// Every form that frees through the plain delete is replaced, so that no block reaches
// release without its mark (a sanitizer's run-time has forms of its own).
void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

namespace heaptest {

Peak::Peak() {
  live = 0;
  peak = 0;
  counting = true;
}

Peak::~Peak() { counting = false; }

int64_t Peak::Bytes() const { return peak.load(); }

}  // namespace heaptest
