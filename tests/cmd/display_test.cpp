/*
 * Checks how a frame reaches the panel's 16-bit memory and which update messages go out for it.
 * Rig joins a display to plain memory and a socket pair, so a test can present a frame and then
 * read both the pixels and the messages. Present compares each frame with the previous one, which
 * is why most tests present a plain frame, drain the messages with updates, change some rows and
 * present again. The Draw tests compare the fast conversion pixel by pixel with reference, a
 * direct version that uses the display's own sampling tables.
 */
#include "cmd/panelvane/display.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "gtest/gtest.h"

namespace panelvane {
namespace {

// One decoded update message. A full update carries no rectangle, so its four numbers are 0.
struct Update {
  bool partial = false;
  int32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Update&) const = default;
};

// Reads little-endian bytes. Each byte is widened to uint32_t before its shift, since a byte of
// 128 or more shifted by 24 would not fit a signed int.
int32_t get32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// Rig is an adaptor over plain memory whose messages arrive on the other end of a socket pair.
struct Rig {
  // The display is given a pointer to c, and c.Shm refers to the bytes of shm. Members are
  // destroyed in reverse order, so d goes first; shm must not be resized once the constructor has
  // run.
  qtfb::Client c;
  std::vector<uint8_t> shm;
  int peer = -1;
  int64_t pw, ph;
  std::unique_ptr<fbDisplay> d;

  Rig(bool move, int64_t orient) {
    int sv[2];
    // SOCK_SEQPACKET keeps message boundaries, so one recv yields exactly one message.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    c.fd = sv[0];
    peer = sv[1];
    pw = move ? 954 : 1620;
    ph = move ? 1696 : 2160;
    shm.assign(size_t(pw * ph * 2), 0);
    c.Shm = shm;
    auto [w, h] = app::Canvas(move, orient);
    d = newDisplay(&c, pw, ph, w, h, orient);
  }
  ~Rig() { ::close(peer); }

  // Drains the socket without blocking and keeps the messages of type 1. Other types are thrown
  // away, so refreshes called afterwards no longer finds them.
  std::vector<Update> updates() {
    std::vector<Update> out;
    uint8_t m[32];
    while (::recv(peer, m, sizeof m, MSG_DONTWAIT) == 24) {
      if (m[0] != 1) continue;
      out.push_back({m[4] == 1, get32(m + 8), get32(m + 12), get32(m + 16), get32(m + 20)});
    }
    return out;
  }
  // Counts the messages of type 6 and likewise drains the rest, so pending updates have to be read
  // before it is called.
  int refreshes() {
    int n = 0;
    uint8_t m[32];
    while (::recv(peer, m, sizeof m, MSG_DONTWAIT) == 24) n += m[0] == 6;
    return n;
  }
  // A pixel takes two bytes, low byte first, and rows follow each other without padding.
  uint16_t px(int64_t x, int64_t y) const {
    return uint16_t(shm[size_t((y * pw + x) * 2)] | shm[size_t((y * pw + x) * 2 + 1)] << 8);
  }
  img::RGBA frame(uint8_t v = 255) const {
    img::RGBA f(int(d->cw), int(d->ch));
    f.Fill(f.Rect(), {v, v, v, 255});
    return f;
  }
};

const Update kFull{false, 0, 0, 0, 0};

// Paints rows y0 to y1 - 1 black over the full width; y1 itself is left alone.
void changeRows(img::RGBA& f, int y0, int y1) { f.Fill({0, y0, f.W(), y1}, {0, 0, 0, 255}); }

// Pixel centres are mapped: panel pixel i samples at (i + 0.5) * 1080 / 954 - 0.5. For i = 0 that
// is 0.066, so position 0 and weight 16 of 256, cut and not rounded. The last pixel lands at
// 1078.93, so its right neighbour 1079 is still inside the frame.
TEST(Taps, NineFiftyFourFromTenEighty) {
  auto [pos, wt] = taps(954, 1080);
  ASSERT_EQ(pos.size(), 954u);
  EXPECT_EQ(std::vector<int64_t>(pos.begin(), pos.begin() + 4), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<int64_t>(wt.begin(), wt.begin() + 4),
            (std::vector<int64_t>{16, 50, 84, 118}));
  EXPECT_EQ(std::vector<int64_t>(pos.end() - 3, pos.end()),
            (std::vector<int64_t>{1076, 1077, 1078}));
  EXPECT_EQ(std::vector<int64_t>(wt.end() - 3, wt.end()), (std::vector<int64_t>{171, 205, 239}));
}

TEST(Present, FirstFrameWholeThenOnlyChanges) {
  Rig r(false, 0);
  img::RGBA f = r.frame();
  r.d->Present(f);
  EXPECT_EQ(r.updates(), std::vector<Update>{kFull});
  EXPECT_EQ(r.px(0, 0), 0xFFFF);
  EXPECT_EQ(r.px(1619, 2159), 0xFFFF);
  r.d->Present(f);
  EXPECT_TRUE(r.updates().empty());

  // Rows 100..109 of the frame are exactly panel rows 100..109 on the Paper Pro.
  changeRows(f, 100, 110);
  r.d->Present(f);
  EXPECT_EQ(r.updates(), (std::vector<Update>{{true, 0, 100, 1620, 10}}));
  EXPECT_EQ(r.px(0, 99), 0xFFFF);
  EXPECT_EQ(r.px(0, 100), 0);
  EXPECT_EQ(r.px(1619, 109), 0);
  EXPECT_EQ(r.px(0, 110), 0xFFFF);

  // A frame of another size, even one of the same area turned, is dropped.
  img::RGBA turned(2160, 1620);
  r.d->Present(turned);
  EXPECT_TRUE(r.updates().empty());

  r.d->DeepRefresh();
  EXPECT_EQ(r.refreshes(), 1);
}

// Rows 100 and 116 have 15 unchanged rows between them and go out as one band of 17; with row 117
// the gap is 16 and two bands are sent.
TEST(Present, BandsMergeAcrossFewerThanSixteenRows) {
  struct {
    int second;
    std::vector<Update> want;
  } cases[] = {
      {116, {{true, 0, 100, 1620, 17}}},                          // 15 unchanged rows between
      {117, {{true, 0, 100, 1620, 1}, {true, 0, 117, 1620, 1}}},  // 16
  };
  for (const auto& c : cases) {
    Rig r(false, 0);
    img::RGBA f = r.frame();
    r.d->Present(f);
    r.updates();
    changeRows(f, 100, 101);
    changeRows(f, c.second, c.second + 1);
    r.d->Present(f);
    EXPECT_EQ(r.updates(), c.want) << c.second;
  }
}

// 55 % of 2160 rows is exactly 1188, which still counts as partial; one more row makes the update
// full.
TEST(Present, FullUpdateAboveFiftyFivePercent) {
  for (int rows : {1188, 1189}) {
    Rig r(false, 0);
    img::RGBA f = r.frame();
    r.d->Present(f);
    r.updates();
    changeRows(f, 0, rows);
    r.d->Present(f);
    auto u = r.updates();
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].partial, rows == 1188) << rows;
    EXPECT_EQ(r.px(5, rows - 1), 0);
    EXPECT_EQ(r.px(5, rows), 0xFFFF);
  }
}

// The frame has 1920 rows for 1696 on the panel, so panel row y samples at (y + 0.5) * 1920 / 1696
// - 0.5. Row 88 gives 99.69 and mixes in row 100; row 97 gives 109.88 and still reads row 109. The
// band adds one row on either side: 87 to 98.
TEST(Present, MoveBandCoversTheFilterReach) {
  Rig r(true, 0);
  img::RGBA f = r.frame();
  r.d->Present(f);
  r.updates();
  changeRows(f, 100, 110);
  r.d->Present(f);
  EXPECT_EQ(r.updates(), (std::vector<Update>{{true, 0, 87, 954, 12}}));
}

// In orientation 1 frame row r is panel column 1619 - r, so rows 100 to 109 become columns 1519
// down to 1510.
TEST(Present, SidewaysBandIsAStripeFromTheRightEdge) {
  Rig r(false, 1);
  img::RGBA f = r.frame();
  r.d->Present(f);
  r.updates();
  changeRows(f, 100, 110);
  r.d->Present(f);
  EXPECT_EQ(r.updates(), (std::vector<Update>{{true, 1510, 0, 10, 2160}}));
  EXPECT_EQ(r.px(1510, 0), 0);
  EXPECT_EQ(r.px(1519, 2159), 0);
  EXPECT_EQ(r.px(1509, 7), 0xFFFF);
  EXPECT_EQ(r.px(1520, 7), 0xFFFF);
}

TEST(Present, SetupForgetsThePreviousFrame) {
  Rig r(false, 0);
  img::RGBA f = r.frame();
  r.d->Present(f);
  r.updates();
  // Orientation 3 keeps the frame upright at 1620 by 2160, so f still has the accepted size. Its
  // content is unchanged, so only a forgotten previous frame explains a full update.
  r.d->setup(1620, 2160, 3);
  r.d->Present(f);
  EXPECT_EQ(r.updates(), std::vector<Update>{kFull});
}

TEST(ToFrame, TurnsAndScales) {
  Rig pro(false, 1);
  using P = std::pair<int64_t, int64_t>;
  EXPECT_EQ(pro.d->toFrame(0, 0), P(0, 1619));
  EXPECT_EQ(pro.d->toFrame(1619, 2159), P(2159, 0));
  Rig move(true, 0);
  EXPECT_EQ(move.d->toFrame(0, 0), P(0, 0));
  EXPECT_EQ(move.d->toFrame(953, 1695), P(1079, 1919));
  // 477 * 1080 / 954 is 540 and 848 * 1920 / 1696 is 960.
  EXPECT_EQ(move.d->toFrame(477, 848), P(540, 960));
}

// reference converts one panel pixel the slow, literal way.
uint16_t reference(const fbDisplay& d, const img::RGBA& f, int64_t x, int64_t y) {
  auto [lx, ly] = d.turned(x, y);
  uint32_t c[3];
  for (int i = 0; i < 3; i++) {
    if (!d.scaled) {
      c[i] = f.Row(int(ly))[4 * lx + i];
      continue;
    }
    int64_t sy = d.ys[size_t(ly)], wy = d.ywt[size_t(ly)];
    int64_t sx = d.xs[size_t(lx)], wx = d.xwt[size_t(lx)];
    const uint8_t* a = f.Row(int(sy));
    const uint8_t* b = f.Row(int(sy + 1));
    uint32_t top = uint32_t((256 - wx) * a[4 * sx + i] + wx * a[4 * sx + 4 + i]);
    uint32_t bottom = uint32_t((256 - wx) * b[4 * sx + i] + wx * b[4 * sx + 4 + i]);
    // Each direction's weights add up to 256, so the two passes scale by 65536 and the shift by 16
    // removes that. Nothing is rounded in between; the fast path has to give the same bits.
    c[i] = uint32_t(((256 - wy) * top + wy * bottom) >> 16);
  }
  // Keeps the top 5, 6 and 5 bits of red, green and blue, so white becomes 0xFFFF.
  return uint16_t((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3));
}

TEST(Draw, EveryOrientationMatchesTheLiteralConversion) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 rng(7);
  for (bool move : {false, true}) {
    for (int64_t o = 0; o < 4; o++) {
      Rig r(move, o);
      img::RGBA f(int(r.d->cw), int(r.d->ch));
      for (int y = 0; y < f.H(); y++)
        for (size_t x = 0; x < f.Stride(); x++) f.Row(y)[x] = uint8_t(rng());
      r.d->Present(f);
      // The pieces copy the frame into prev between them, all of it.
      ASSERT_EQ(r.d->prev.size(), f.Stride() * size_t(f.H()));
      EXPECT_EQ(std::memcmp(r.d->prev.data(), f.Pix(), r.d->prev.size()), 0)
          << "move " << move << " orientation " << o << ": prev is not the frame";
      int bad = 0;
      // Stops after five wrong pixels, so that a broken orientation doesn't report millions.
      for (int64_t y = 0; y < r.ph && bad < 5; y++)
        for (int64_t x = 0; x < r.pw && bad < 5; x++)
          if (r.px(x, y) != reference(*r.d, f, x, y)) {
            bad++;
            ADD_FAILURE() << "move " << move << " orientation " << o << " at " << x << "," << y;
          }
      // A small band takes the single-thread path with the same result.
      changeRows(f, 300, 301);
      r.d->Present(f);
      auto u = r.updates();
      // The first Present was not drained, so its full update comes first and the band second.
      ASSERT_EQ(u.size(), 2u);
      EXPECT_TRUE(u[1].partial);
      for (int64_t y = u[1].y; y < u[1].y + u[1].h; y++)
        for (int64_t x = u[1].x; x < u[1].x + u[1].w; x++)
          ASSERT_EQ(r.px(x, y), reference(*r.d, f, x, y)) << move << " " << o;
    }
  }
}

// Small panels of awkward sizes, scaled down, not scaled, scaled far down and scaled up, stand in
// for both tablets: every rectangle of the panel, converted on its own, must match the literal
// conversion and leave the rest of the panel alone, and a whole frame must also land in prev.
TEST(Draw, SmallPanelsMatchTheLiteralConversionEverywhere) {
  struct Geometry {
    const char* name;
    int64_t dw, dh, cw, ch;  // panel, and frame in orientation 0
  } geometries[] = {
      {"move-like", 37, 61, 42, 69}, {"pro-like", 29, 45, 29, 45},  {"far", 20, 30, 50, 75},
      {"upscaled", 30, 40, 20, 28},  {"wide rows", 83, 17, 95, 19},
  };
  std::mt19937 rng(11);
  for (const auto& g : geometries) {
    for (int64_t o = 0; o < 4; o++) {
      SCOPED_TRACE(std::string(g.name) + " orientation " + std::to_string(o));
      // Orientations 1 and 2 lay the frame on its side, so its width and height swap while the
      // panel keeps its own.
      bool wide = o == 1 || o == 2;
      int64_t cw = wide ? g.ch : g.cw, ch = wide ? g.cw : g.ch;
      qtfb::Client c;
      std::vector<uint8_t> shm(size_t(g.dw * g.dh * 2));
      c.Shm = shm;
      auto d = newDisplay(&c, g.dw, g.dh, cw, ch, o);
      img::RGBA f{int(cw), int(ch)};
      for (int y = 0; y < f.H(); y++)
        for (size_t x = 0; x < f.Stride(); x++) f.Row(y)[x] = uint8_t(rng());
      auto at = [&](int64_t x, int64_t y) {
        return uint16_t(shm[size_t((y * g.dw + x) * 2)] | shm[size_t((y * g.dw + x) * 2 + 1)] << 8);
      };

      d->Present(f);
      ASSERT_EQ(d->prev.size(), f.Stride() * size_t(f.H()));
      EXPECT_EQ(std::memcmp(d->prev.data(), f.Pix(), d->prev.size()), 0) << "prev is not the frame";
      for (int64_t y = 0; y < g.dh; y++)
        for (int64_t x = 0; x < g.dw; x++)
          ASSERT_EQ(at(x, y), reference(*d, f, x, y)) << "whole frame at " << x << "," << y;

      for (int round = 0; round < 40; round++) {
        // The rectangle is half open and never empty: with dw = 37 and x0 = 36 the remainder is 0,
        // so x1 is 37, the panel's edge.
        int64_t x0 = int64_t(rng() % uint32_t(g.dw)), y0 = int64_t(rng() % uint32_t(g.dh));
        int64_t x1 = x0 + 1 + int64_t(rng() % uint32_t(g.dw - x0));
        int64_t y1 = y0 + 1 + int64_t(rng() % uint32_t(g.dh - y0));
        // Both bytes of every pixel become 0xA5, so one that drawRows leaves alone reads 0xA5A5.
        std::fill(shm.begin(), shm.end(), 0xA5);
        d->drawRows(f, {x0, y0, x1, y1});
        for (int64_t y = 0; y < g.dh; y++)
          for (int64_t x = 0; x < g.dw; x++) {
            bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
            ASSERT_EQ(at(x, y), inside ? reference(*d, f, x, y) : 0xA5A5)
                << "rectangle " << x0 << "," << y0 << "-" << x1 << "," << y1 << " at " << x << ","
                << y;
          }
      }
    }
  }
}

}  // namespace
}  // namespace panelvane
