// The scaled 1-bit renderer shared by the view and by Resize.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/lines.h"
#include "display/render1.h"
#include "display/rowbits.h"
#include "render_reference.h"
#include "testkit.h"

namespace {

size_t OneBitStride(uint32_t width) { return ((size_t{width} + 31) / 8) & ~size_t{3}; }

struct Rendered {
  std::vector<uint8_t> bits;
  size_t stride;
  rt::Grid black;
};

// Renders into a buffer with guard bytes on both sides and checks them.
Rendered Render(const PageBitmap& page, uint32_t x, uint32_t y, uint32_t zx, uint32_t zy, uint8_t mask, uint32_t w,
                uint32_t h) {
  constexpr size_t kGuard = 64;
  Rendered r;
  r.stride = OneBitStride(w);
  size_t size = r.stride * h;
  std::vector<uint8_t> buf(size + 2 * kGuard, 0x5A);
  img::RenderOneBitScaled(page, x, y, zx, zy, mask, buf.data() + kGuard, w, h, r.stride);
  for (size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(buf[i], 0x5A) << "written before the destination";
    EXPECT_EQ(buf[kGuard + size + i], 0x5A) << "written after the destination";
  }
  r.bits.assign(buf.begin() + kGuard, buf.begin() + kGuard + size);
  r.black = rt::UnpackOneBit(r.bits.data(), w, h, r.stride);
  return r;
}

// Text strokes, noise with runs of every length class (short, over 26, over
// 127 pixels) and a black border.
PageBitmap MixedPage(uint32_t w, uint32_t h, uint32_t seed) {
  std::vector<uint8_t> px(size_t{w} * h);
  kt::Lcg rng(seed);
  for (uint32_t yy = 0; yy < h; ++yy) {
    uint32_t x = 0;
    bool black = (rng.Next() >> 9) & 1;
    while (x < w) {
      uint32_t r = rng.Next() >> 8;
      uint32_t len = (r & 3) == 0 ? 1 + (r >> 4) % 300 : 1 + (r >> 4) % 24;
      for (uint32_t k = 0; k < len && x < w; ++k, ++x) px[size_t{yy} * w + x] = black;
      black = !black;
    }
  }
  return kt::MakeOneBitPage(w, h, [&](uint32_t x, uint32_t y) {
    return x == 0 || y == 0 || x == w - 1 || y == h - 1 || px[size_t{y} * w + x];
  });
}

TEST(RenderOneBitScaled, MatchesTheModelAcrossZoomsScrollsAndMasks) {
  PageBitmap page = MixedPage(613, 457, 7);
  rt::Grid black = rt::BlackOf(page);
  struct Case {
    uint32_t x, y, zx, zy, w, h;
  };
  const Case cases[] = {
      {0, 0, 32, 32, 300, 200},      {5, 9, 100, 100, 400, 333},   {0, 0, 255, 255, 640, 480},
      {1, 1, 256, 256, 613, 457},    {3, 0, 257, 257, 700, 500},   {0, 0, 512, 512, 310, 230},
      {17, 33, 1126, 1126, 200, 99}, {0, 0, 4096, 4096, 50, 40},   {100, 200, 700, 300, 257, 91},
      {612, 456, 64, 64, 33, 17},    {613, 0, 256, 256, 40, 40},   {0, 457, 256, 256, 40, 40},
      {0, 0, 128, 700, 1000, 100},   {0, 0, 1, 1, 31, 7},          {0, 0, 65535, 65535, 1, 1},
      {0, 0, 0xFFFFFFFFu, 3000, 5, 600}, {0, 0, 256, 256, 64, 30},      {9, 0, 512, 512, 128, 30},
      {0, 457, 64, 64, 40, 40},          {613, 0, 100, 100, 40, 40},    {0, 400, 200, 64, 90, 300},
      // Whole factors of 2, 4 and 8, with rows whose stride cuts the last
      // widened page byte and views reaching past the page's right edge.
      {3, 5, 128, 128, 250, 60},         {0, 0, 32, 32, 96, 20},        {7, 1, 32, 32, 1000, 30},
      {590, 440, 128, 128, 77, 50},      {0, 0, 64, 64, 2500, 9},       {1, 2, 64, 32, 300, 40},
  };
  for (const Case& c : cases) {
    for (uint8_t mask : {0x88, 0x92, 0xAA, 0xFF}) {
      SCOPED_TRACE(testing::Message() << "x=" << c.x << " y=" << c.y << " zoom=" << c.zx << "x" << c.zy
                                      << " size=" << c.w << "x" << c.h << " mask=" << int{mask});
      Rendered r = Render(page, c.x, c.y, c.zx, c.zy, mask, c.w, c.h);
      EXPECT_EQ("", rt::GridDiff(r.black, rt::ScaledModel(black, c.x, c.y, c.zx, c.zy, mask, c.w, c.h)));
    }
  }
  ImgFreePage(&page);
}

// Pages wider than 4096 columns, rows wider than 64K pixels and reduced rows
// wider than 8192 pixels take their scratch space (column table, colour
// changes as bits or as bytes) from the heap.
TEST(RenderOneBitScaled, WidePagesAndRowsMatchTheModel) {
  PageBitmap page = MixedPage(5000, 9, 3);
  rt::Grid black = rt::BlackOf(page);
  struct Case {
    uint32_t x, zx, w, h;
  };
  for (const Case& c : {Case{0, 700, 8000, 4}, Case{1, 16, 80000, 3}, Case{4097, 256, 903, 9}, Case{3, 512, 9000, 5},
                        Case{11, 32, 40000, 20}, Case{200, 64, 19000, 9}, Case{4999, 128, 50, 4}}) {
    SCOPED_TRACE(testing::Message() << "x=" << c.x << " zoom=" << c.zx << " width=" << c.w);
    Rendered r = Render(page, c.x, 0, c.zx, c.zx, 0xFF, c.w, c.h);
    EXPECT_EQ("", rt::GridDiff(r.black, rt::ScaledModel(black, c.x, 0, c.zx, c.zx, 0xFF, c.w, c.h)));
  }
  ImgFreePage(&page);
}

TEST(RenderOneBitScaled, PaddingBitsOfEveryRowAreWhite) {
  PageBitmap page = kt::MakeOneBitPage(100, 50, [](uint32_t, uint32_t) { return true; });
  // 37 pixels cover 9.25 page pixels, cut to 9: pixels 0..35 black, 36 and
  // the padding white.
  Rendered r = Render(page, 0, 0, 64, 64, 0xFF, 37, 20);
  for (uint32_t row = 0; row < 20; ++row) {
    const uint8_t* p = r.bits.data() + row * r.stride;
    EXPECT_EQ(p[3], 0x00) << "row " << row;
    EXPECT_EQ(p[4], 0x0F) << "row " << row;
    for (size_t k = 5; k < r.stride; ++k) EXPECT_EQ(p[k], 0xFF);
  }
  ImgFreePage(&page);
}

// Single-pixel runs a few pixels apart: when reducing, several start in one
// destination column, each kept one pixel wide and started after the one
// before, across every grouping of the run bytes the scroll positions give.
TEST(RenderOneBitScaled, RunsStartingInTheColumnOfTheRunBefore) {
  PageBitmap page = kt::MakeOneBitPage(400, 4, [](uint32_t x, uint32_t y) { return x % (2 + y) == 0; });
  rt::Grid black = rt::BlackOf(page);
  for (uint32_t zoom : {352u, 384u, 512u, 640u, 768u, 1024u, 1126u, 2048u}) {
    for (uint32_t x = 0; x < 5; ++x) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " x=" << x);
      // Lines enlarged, so that each row shows one line alone.
      Rendered r = Render(page, x, 0, zoom, 128, 0xFF, 180, 8);
      EXPECT_EQ("", rt::GridDiff(r.black, rt::ScaledModel(black, x, 0, zoom, 128, 0xFF, 180, 8)));
    }
  }
  ImgFreePage(&page);
}

// Each black run covers at least one destination pixel, so a vertical hair
// line never drops out.
TEST(RenderOneBitScaled, OnePixelVerticalLineSurvivesEveryReduction) {
  const uint32_t columns[] = {0, 2, 255, 257, 511, 1000, 1727};
  PageBitmap page = kt::MakeOneBitPage(1728, 300, [&](uint32_t x, uint32_t) {
    return std::find(std::begin(columns), std::end(columns), x) != std::end(columns);
  });
  for (uint32_t zoom = 257; zoom <= 8192; zoom += zoom / 7) {
    uint32_t w = 1728 * 256 / zoom, h = 300 * 256 / zoom;
    Rendered r = Render(page, 0, 0, zoom, zoom, 0x88, w, h);
    // The accumulator may leave the last row or two below the page lines.
    for (uint32_t c : columns) {
      if (c >= w * zoom / 256) continue;  // beyond the page pixels the view covers
      uint32_t d = c * 256 / zoom;
      for (uint32_t row = 0; row + 2 < h; ++row)
        ASSERT_EQ(r.black.at(d, row), 1u) << "zoom " << zoom << " column " << c << " row " << row;
    }
  }
  ImgFreePage(&page);
}

// At 25% four page lines fall on a destination line (five on the first, as
// the accumulator starts at 0); the line bit restarts with every destination
// line, so the mask picks lines 1..4 of each group by bits 7..4.
TEST(RenderOneBitScaled, ThinHorizontalLineAtQuarterSizeFollowsTheMask) {
  struct Mode {
    uint8_t mask;
    bool visible[4];  // by the line's place within its group of four
  };
  const Mode modes[] = {
      {0x88, {true, false, false, false}},  // Light
      {0x92, {true, false, false, true}},   // Medium
      {0xAA, {true, false, true, false}},   // Normal
      {0xFF, {true, true, true, true}},     // Dark
  };
  for (const Mode& m : modes) {
    for (uint32_t place = 0; place < 4; ++place) {
      uint32_t lineY = 41 + place;  // lines 41..44 fall on destination line 10
      PageBitmap page = kt::MakeOneBitPage(400, 100, [&](uint32_t, uint32_t y) { return y == lineY; });
      Rendered r = Render(page, 0, 0, 1024, 1024, m.mask, 100, 25);
      uint32_t blackRows = 0;
      for (uint32_t row = 0; row < 25; ++row)
        for (uint32_t x = 0; x < 100; ++x) blackRows += r.black.at(x, row);
      EXPECT_EQ(blackRows, m.visible[place] ? 100u : 0u) << "mask " << int{m.mask} << " place " << place;
      if (m.visible[place]) {
        EXPECT_EQ(r.black.at(50, 10), 1u);
      }
      ImgFreePage(&page);
    }
  }
}

// 2^40 / 257 as the step at zoom 256: page lines 0 and 1, 256 and 257, 513
// and 514 share a destination line; every other line has its own.
TEST(RenderOneBitScaled, ZoomOf256MergesOneLineIn257) {
  PageBitmap page = kt::MakeOneBitPage(700, 700, [](uint32_t x, uint32_t y) { return x == y; });
  Rendered r = Render(page, 0, 0, 256, 256, 0xFF, 700, 700);
  auto blackColumns = [&](uint32_t row) {
    std::vector<uint32_t> cols;
    for (uint32_t x = 0; x < 700; ++x)
      if (r.black.at(x, row)) cols.push_back(x);
    return cols;
  };
  EXPECT_EQ(blackColumns(0), (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(blackColumns(1), (std::vector<uint32_t>{2}));
  EXPECT_EQ(blackColumns(254), (std::vector<uint32_t>{255}));
  EXPECT_EQ(blackColumns(255), (std::vector<uint32_t>{256, 257}));
  EXPECT_EQ(blackColumns(256), (std::vector<uint32_t>{258}));
  EXPECT_EQ(blackColumns(511), (std::vector<uint32_t>{513, 514}));
  EXPECT_EQ(blackColumns(696), (std::vector<uint32_t>{699}));
  EXPECT_EQ(blackColumns(697), (std::vector<uint32_t>{}));  // past the page: white
  ImgFreePage(&page);
}

// Resize renders with separate factors for columns and lines.
TEST(RenderOneBitScaled, SeparateFactorsForColumnsAndLines) {
  PageBitmap page = kt::MakeOneBitPage(64, 64, [](uint32_t x, uint32_t y) { return (x / 8 + y / 8) % 2; });
  Rendered r = Render(page, 0, 0, 512, 128, 0xFF, 32, 128);  // half as wide, twice as high
  for (uint32_t y = 0; y < 128; ++y)
    for (uint32_t x = 0; x < 32; ++x) ASSERT_EQ(r.black.at(x, y), (x / 4 + y / 16) % 2) << x << "," << y;
  ImgFreePage(&page);
}

TEST(ClearRun, MatchesPerPixelClearingAtEveryOffsetAndLength) {
  for (uint32_t start = 0; start < 70; ++start) {
    for (uint32_t len = 1; start + len <= 96; ++len) {
      uint8_t row[12], want[12];
      std::memset(row, 0xFF, sizeof row);
      std::memset(want, 0xFF, sizeof want);
      for (uint32_t p = start; p < start + len; ++p) want[p / 8] &= static_cast<uint8_t>(~(0x80 >> (p % 8)));
      img::ClearRun(row, sizeof row, start, len);
      ASSERT_EQ(0, std::memcmp(row, want, sizeof row)) << start << "+" << len;
    }
  }
}

// The decoder that takes eight short run pairs at a time reports exactly the
// runs of the one that reads them one by one, and flipping their ends draws
// the same pixels: lines of the widest width with short, near 127-pixel, long
// (two-byte) and no runs, a black first pixel, and views from the left edge,
// the middle and past the point where it stops taking pairs in bulk.
TEST(ForEachClampedRun, ReportsTheSameRunsAsTheRunByRunDecoder) {
  constexpr uint32_t kWidth = 32767;
  kt::Lcg rng(11);
  for (int n = 0; n < 40; ++n) {
    std::vector<uint8_t> row((kWidth + 7) / 8, 0xFF);
    bool black = n % 3 == 0;
    for (uint32_t x = 0; x < kWidth && n % 10 != 9;) {
      uint32_t r = rng.Next() >> 8;
      uint32_t len = (r & 7) == 0 ? 1 + (r >> 4) % 400 : 1 + (r >> 4) % (n % 2 ? 4 : 30);
      if (n % 4 == 2) len = 100 + (r >> 4) % 28;  // eight pairs cover up to 2032 pixels
      if (black) img::ClearSpan(row.data(), x, std::min(len, kWidth - x));
      x += len;
      black = !black;
    }
    // A buffer that ends with the line, as a line may anywhere in memory.
    std::vector<uint8_t> buf(img::MaxRunLineBytes(kWidth));
    std::vector<uint8_t> line(buf.data(), img::PackedToRunLine(row.data(), kWidth, buf.data()));
    for (auto [x, limit] : {std::pair<uint32_t, uint32_t>{0, kWidth}, {0, 1}, {1000, 700}, {29950, 2817},
                            {12345, 20422}, {32766, 1}, {200, 29999}}) {
      std::vector<std::pair<uint32_t, uint32_t>> bulk, single;
      img::ForEachClampedRun(line.data(), x, limit, [&](uint32_t s, uint32_t e) { bulk.emplace_back(s, e); });
      img::ForEachVisibleRun(line.data(), x, limit, [&](uint32_t s, uint32_t e) { single.emplace_back(s, e); });
      EXPECT_EQ(bulk, single) << "line " << n << " scroll " << x << " limit " << limit;

      // Flipping every clamped run end draws the same pixels, run by run or
      // eight pairs at once, and reports where the last run reached ends.
      const size_t rowBytes = (size_t{limit} + 31) / 32 * 4;
      std::vector<uint8_t> want(rowBytes, 0xFF), got(rowBytes, 0xFF);
      for (auto [s, e] : single) img::ClearSpan(want.data(), s, e - s);
      img::ToggleWords words(rowBytes);
      img::ToggleRow changes(words.get());
      const uint32_t end = img::FlipRunEnds(line.data(), x, limit, img::SamePixel(), changes);
      if (!single.empty()) {
        EXPECT_GE(end, single.back().second);
      }
      if (end > 0) changes.ApplyTo(got.data(), rowBytes, end);
      EXPECT_EQ(want, got) << "line " << n << " scroll " << x << " limit " << limit;
    }
  }
}

}  // namespace
