#include "img/picture.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace img {
namespace {

struct Pool {
  std::mutex mu;
  std::vector<std::pair<uint8_t*, size_t>> free;  // oldest first
  size_t bytes = 0;
};

bool poolable(size_t n) { return n >= kPoolMinBuffer && n <= kFrameBytes; }

// Large buffers are mapped and unmapped directly: malloc keeps freed memory of sizes under its
// mmap threshold, which it raises to the largest buffer freed so far (up to 32 MiB), so after
// one huge page every picture below that size would stay with the process once freed.
uint8_t* allocate(size_t n) {
  if (n >= kPoolMinBuffer) {
    void* b = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (b == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(b);
  }
  auto* b = static_cast<uint8_t*>(std::malloc(n));
  if (!b) throw std::bad_alloc();
  return b;
}

void deallocate(uint8_t* b, size_t n) {
  if (n >= kPoolMinBuffer) {
    ::munmap(b, n);
  } else {
    std::free(b);
  }
}

Pool& pool() {
  // Never destroyed: pictures may die during static destruction.
  static Pool* p = [] {
    auto* q = new Pool;
    // Room for the most buffers it ever holds, so that giving one back never allocates.
    q->free.reserve(kPoolBytes / kPoolMinBuffer + 1);
    return q;
  }();
  return *p;
}

uint8_t* acquire(size_t n, size_t& cap) {
  if (poolable(n)) {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    for (size_t i = 0; i < p.free.size(); i++) {
      if (p.free[i].second == n) {
        uint8_t* b = p.free[i].first;
        p.free.erase(p.free.begin() + long(i));
        p.bytes -= n;
        cap = n;
        return b;
      }
    }
  }
  cap = n;
  if (n == 0) return nullptr;
  return allocate(n);
}

void giveBack(uint8_t* b, size_t cap) {
  if (!b) return;
  if (poolable(cap)) {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    p.free.emplace_back(b, cap);
    p.bytes += cap;
    // The oldest go first: the buffers a screen is redrawing into come back soonest.
    size_t k = 0;
    for (; p.bytes > kPoolBytes; k++) {
      deallocate(p.free[k].first, p.free[k].second);
      p.bytes -= p.free[k].second;
    }
    p.free.erase(p.free.begin(), p.free.begin() + long(k));
    return;
  }
  deallocate(b, cap);
}

}  // namespace

size_t PooledBytes() {
  Pool& p = pool();
  std::lock_guard lk(p.mu);
  return p.bytes;
}

void ReturnMemory() {
  {
    Pool& p = pool();
    std::lock_guard lk(p.mu);
    for (auto [b, n] : p.free) deallocate(b, n);
    p.free.clear();
    p.bytes = 0;
  }
  ::malloc_trim(0);
}

RGBA::RGBA(int w, int h) : RGBA(Uninit(w, h)) {
  if (pix_) std::memset(pix_, 0, Stride() * size_t(h_));
}

RGBA RGBA::Uninit(int w, int h) {
  RGBA p;
  // Negative sizes become 0 before the conversion to size_t, where they would turn huge.
  p.w_ = std::max(w, 0);
  p.h_ = std::max(h, 0);
  p.pix_ = acquire(p.Stride() * size_t(p.h_), p.cap_);
  return p;
}

// The source is emptied so that its destructor does not give the same buffer back twice.
RGBA::RGBA(RGBA&& o) noexcept : w_(o.w_), h_(o.h_), pix_(o.pix_), cap_(o.cap_) {
  o.w_ = o.h_ = 0;
  o.pix_ = nullptr;
  o.cap_ = 0;
}

RGBA& RGBA::operator=(RGBA&& o) noexcept {
  // Without this test a self-move would release the very pixels it is about to keep.
  if (this != &o) {
    release();
    w_ = o.w_, h_ = o.h_, pix_ = o.pix_, cap_ = o.cap_;
    o.w_ = o.h_ = 0;
    o.pix_ = nullptr;
    o.cap_ = 0;
  }
  return *this;
}

RGBA::~RGBA() { release(); }

void RGBA::release() {
  giveBack(pix_, cap_);
  pix_ = nullptr;
  cap_ = 0;
}

RGBA RGBA::Clone() const {
  RGBA c = Uninit(w_, h_);
  if (pix_) std::memcpy(c.pix_, pix_, Stride() * size_t(h_));
  return c;
}

void RGBA::Fill(Bounds r, Color c) {
  r.x0 = std::max(r.x0, 0);
  r.y0 = std::max(r.y0, 0);
  r.x1 = std::min(r.x1, w_);
  r.y1 = std::min(r.y1, h_);
  if (r.Empty()) return;
  uint32_t v;
  uint8_t px[4] = {c.r, c.g, c.b, c.a};
  std::memcpy(&v, px, 4);
  for (int y = r.y0; y < r.y1; y++) {
    auto* row = reinterpret_cast<uint8_t*>(Row(y)) + size_t(r.x0) * 4;
    for (int x = 0; x < r.W(); x++) std::memcpy(row + size_t(x) * 4, &v, 4);
  }
}

}  // namespace img
