// Invert, mirror, flip, rotate, scale, resize and crop: properties over a
// table of pages, reference models written from the definitions, limits and
// injected memory failures.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/lines.h"
#include "core/memory.h"
#include "ops/ops.h"
#include "testkit.h"

namespace {

using kt::Rgb;

// A page whose table entries share each line in pairs, as the loader's line
// doubling leaves low-resolution fax pages.
PageBitmap SharePairs(PageBitmap p) {
  auto* doubled = static_cast<uint8_t**>(img::AllocBlock(size_t{p.Height} * 2 * sizeof(uint8_t*)));
  for (uint32_t i = 0; i < p.Height; ++i) doubled[2 * i] = doubled[2 * i + 1] = PageLines(p)[i];
  img::FreeBlock(p.PaletteOrLines);
  p.PaletteOrLines = doubled;
  p.Height *= 2;
  return p;
}

uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t v = (x * 2654435761u) ^ (y * 2246822519u) ^ seed;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// Blocks of black and white with long runs (two-byte codes), lines that start
// and end black, and all-white and all-black lines.
bool BlockPixel(uint32_t x, uint32_t y, uint32_t w) {
  if (y == 1) return true;
  if (y == 2) return false;
  if (x == 0 || x == w - 1) return y % 3 == 0;
  return (Noise(x / 37, y, 7) & 3) == 0 || (Noise(x, y, 9) & 31) == 0;
}

struct PageCase {
  const char* name;
  std::function<PageBitmap()> make;
};

const std::vector<PageCase>& Pages() {
  static const std::vector<PageCase> pages = {
      {"1bit_301x17", [] { return kt::MakeOneBitPage(301, 17, [](uint32_t x, uint32_t y) { return BlockPixel(x, y, 301); }); }},
      {"1bit_40x24_even", [] { return kt::MakeOneBitPage(40, 24, [](uint32_t x, uint32_t y) { return BlockPixel(x, y, 40); }); }},
      {"1bit_shared_pairs",
       [] { return SharePairs(kt::MakeOneBitPage(53, 9, [](uint32_t x, uint32_t y) { return BlockPixel(x, y, 53); })); }},
      {"1bit_1x1", [] { return kt::MakeOneBitPage(1, 1, [](uint32_t, uint32_t) { return true; }); }},
      {"4bit_7x5", [] { return kt::MakeIndexedPage(7, 5, 4, kt::RandomPalette(1), [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 1) & 15); }); }},
      {"4bit_6x4", [] { return kt::MakeIndexedPage(6, 4, 4, kt::RandomPalette(2), [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 2) & 15); }); }},
      {"8bit_9x7", [] { return kt::MakeIndexedPage(9, 7, 8, kt::RandomPalette(3), [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 3)); }); }},
      {"24bit_3x5", [] { return kt::MakeRgbPage(3, 5, [](uint32_t x, uint32_t y) { return Noise(x, y, 4) & 0xFFFFFF; }); }},
      {"24bit_8x6", [] { return kt::MakeRgbPage(8, 6, [](uint32_t x, uint32_t y) { return Noise(x, y, 5) & 0xFFFFFF; }); }},
  };
  return pages;
}

// Everything a failed call must leave alone: the record, the line pointers
// and bytes of every run line, the pixel rows and the palette.
struct Snapshot {
  PageBitmap rec{};
  std::vector<uint8_t*> linePtrs;
  std::vector<std::vector<uint8_t>> lines;
  std::vector<uint8_t> bits, pal;
  bool operator==(const Snapshot& o) const {
    return std::memcmp(&rec, &o.rec, sizeof rec) == 0 && linePtrs == o.linePtrs && lines == o.lines && bits == o.bits &&
           pal == o.pal;
  }
};

std::vector<uint8_t> LineBytes(const uint8_t* line) {
  size_t n = img::RunLineContentLength(line) + 3;
  return std::vector<uint8_t>(line, line + n);
}

Snapshot Take(const PageBitmap& p) {
  Snapshot s;
  s.rec = p;
  if (p.BitsPerPixel == 1) {
    for (uint32_t i = 0; i < p.Height; ++i) {
      s.linePtrs.push_back(PageLines(p)[i]);
      s.lines.push_back(LineBytes(PageLines(p)[i]));
    }
    return s;
  }
  size_t n = size_t{img::RowStrideFor(p.Width, p.BitsPerPixel)} * p.Height;
  s.bits.assign(p.Bits, p.Bits + n);
  if (p.PaletteOrLines) s.pal.assign(PagePalette(p), PagePalette(p) + 768);
  return s;
}

Rgb RotateRef(const Rgb& a) {
  Rgb r{a.height, a.width, std::vector<uint8_t>(a.px.size())};
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < r.width; ++x) std::memcpy(r.at(x, y), a.at(y, a.height - 1 - x), 3);
  return r;
}

Rgb MirrorRef(const Rgb& a) {
  Rgb r = a;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) std::memcpy(r.at(x, y), a.at(a.width - 1 - x, y), 3);
  return r;
}

Rgb FlipRef(const Rgb& a) {
  Rgb r = a;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) std::memcpy(r.at(x, y), a.at(x, a.height - 1 - y), 3);
  return r;
}

Rgb CropRef(const Rgb& a, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  Rgb r{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) std::memcpy(r.at(x, y), a.at(x0 + x, y0 + y), 3);
  return r;
}

// Nearest neighbour with 8.8 factors: new (c, r) is old (c * fx / 256, r * fy / 256).
Rgb SampleRef(const Rgb& a, uint32_t w, uint32_t h, uint32_t fx, uint32_t fy) {
  Rgb r{w, h, std::vector<uint8_t>(size_t{w} * h * 3)};
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      std::memcpy(r.at(x, y), a.at(uint32_t(uint64_t{x} * fx / 256), uint32_t(uint64_t{y} * fy / 256)), 3);
  return r;
}

Rgb Inverted(Rgb a) {
  for (auto& v : a.px) v = static_cast<uint8_t>(~v);
  return a;
}

// The 180 and 270 degree turns as the main window composes them.
ImgResult Rotate180(PageBitmap* p) {
  ImgResult r = ImgMirror(p);
  return r ? r : ImgFlipVertical(p);
}
ImgResult Rotate270(PageBitmap* p) {
  ImgResult r = ImgRotate90(p);
  if (!r) r = ImgMirror(p);
  return r ? r : ImgFlipVertical(p);
}

class PageProperty : public ::testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override { page = GetParam().make(); }
  void TearDown() override { ImgFreePage(&page); }
  PageBitmap page{};
};

TEST_P(PageProperty, SingleOperationsMatchTheirDefinitions) {
  const Rgb before = kt::PageToRgb(page);
  // Each operation on its own copy of the page.
  struct Step {
    const char* name;
    ImgResult (*op)(PageBitmap*);
    Rgb expected;
  };
  const Step steps[] = {
      {"rotate90", ImgRotate90, RotateRef(before)},   {"mirror", ImgMirror, MirrorRef(before)},
      {"flip", ImgFlipVertical, FlipRef(before)},     {"invert", ImgInvert, Inverted(before)},
      {"rotate180", Rotate180, RotateRef(RotateRef(before))},
      {"rotate270", Rotate270, RotateRef(RotateRef(RotateRef(before)))},
  };
  for (const Step& s : steps) {
    PageBitmap p = GetParam().make();
    ASSERT_EQ(IMG_OK, s.op(&p)) << s.name;
    EXPECT_EQ("", kt::Diff(s.expected, kt::PageToRgb(p))) << s.name;
    ImgFreePage(&p);
  }
}

TEST_P(PageProperty, CompositionsAreTheIdentity) {
  const Rgb before = kt::PageToRgb(page);
  struct Chain {
    const char* name;
    std::vector<ImgResult (*)(PageBitmap*)> ops;
  };
  const Chain chains[] = {
      {"four quarter turns", {ImgRotate90, ImgRotate90, ImgRotate90, ImgRotate90}},
      {"90 then 270", {ImgRotate90, Rotate270}},
      {"180 twice", {Rotate180, Rotate180}},
      {"mirror twice", {ImgMirror, ImgMirror}},
      {"flip twice", {ImgFlipVertical, ImgFlipVertical}},
      {"mirror, invert, mirror, invert", {ImgMirror, ImgInvert, ImgMirror, ImgInvert}},
  };
  for (const Chain& ch : chains) {
    PageBitmap p = GetParam().make();
    for (auto op : ch.ops) ASSERT_EQ(IMG_OK, op(&p)) << ch.name;
    EXPECT_EQ("", kt::Diff(before, kt::PageToRgb(p))) << ch.name;
    ImgFreePage(&p);
  }
}

TEST_P(PageProperty, InvertTwiceRestoresEveryByte) {
  const Snapshot before = Take(page);
  ASSERT_EQ(IMG_OK, ImgInvert(&page));
  ASSERT_EQ(IMG_OK, ImgInvert(&page));
  EXPECT_TRUE(before == Take(page));
}

TEST_P(PageProperty, CropMatchesTheWindow) {
  const Rgb before = kt::PageToRgb(page);
  const uint32_t w = page.Width, h = page.Height;
  const uint32_t rects[][4] = {{0, 0, w, h}, {w / 3, h / 4, w - w / 3, h / 2 + 1 - h / 4}, {w - 1, h - 1, 1, 1},
                               {w / 2, 0, (w + 1) / 2, 1}};
  for (const auto& r : rects) {
    PageBitmap p = GetParam().make();
    ViewRecord v{int32_t(r[0]), int32_t(r[1]), 256, nullptr, r[2], r[3], 0};
    ASSERT_EQ(IMG_OK, ImgCrop(&p, &v));
    EXPECT_EQ("", kt::Diff(CropRef(before, r[0], r[1], r[2], r[3]), kt::PageToRgb(p)))
        << r[0] << "," << r[1] << " " << r[2] << "x" << r[3];
    ImgFreePage(&p);
  }
}

TEST_P(PageProperty, ScaleDoubleMakesTwoByTwoBlocks) {
  const Rgb before = kt::PageToRgb(page);
  ASSERT_EQ(IMG_OK, ImgScaleDouble(&page));
  EXPECT_EQ("", kt::Diff(SampleRef(before, before.width * 2, before.height * 2, 128, 128), kt::PageToRgb(page)));
}

// Every operation that builds memory, failing at each allocation in turn,
// leaves the page byte-identical and reports -2; the last attempt succeeds.
TEST_P(PageProperty, MemoryFailureLeavesThePageUnchanged) {
  struct Op {
    const char* name;
    std::function<ImgResult(PageBitmap*)> run;
  };
  const uint32_t w = page.Width, h = page.Height;
  const Op ops[] = {
      {"mirror", ImgMirror},
      {"rotate", ImgRotate90},
      {"fax", ImgScaleToFax},
      {"double", ImgScaleDouble},
      {"crop", [=](PageBitmap* p) {
         ViewRecord v{int32_t(w / 2), 0, 256, nullptr, (w + 1) / 2, h, 0};
         return ImgCrop(p, &v);
       }},
      {"resize", [](PageBitmap* p) { return ImgResize(p, 5, 9); }},
      {"colors 1", [](PageBitmap* p) { return p->BitsPerPixel == 1 ? IMG_OK : ImgModifyColors(p, 1 << 8 | 2); }},
      {"colors 4", [](PageBitmap* p) { return p->BitsPerPixel == 4 ? IMG_OK : ImgModifyColors(p, 4 << 8 | 1); }},
      {"colors 8", [](PageBitmap* p) { return p->BitsPerPixel == 8 ? IMG_OK : ImgModifyColors(p, 8 << 8 | 0); }},
      {"colors 24", [](PageBitmap* p) { return p->BitsPerPixel == 24 ? IMG_OK : ImgModifyColors(p, 24 << 8); }},
  };
  for (const Op& op : ops) {
    PageBitmap p = GetParam().make();
    const Snapshot before = Take(p);
    ImgResult r = IMG_NO_MEMORY;
    int n = 0;
    for (; n < 50 && r != IMG_OK; ++n) {
      img::testing::FailAllocationAfter(n);
      r = op.run(&p);
      img::testing::FailAllocationAfter(-1);
      if (r != IMG_OK) {
        ASSERT_EQ(IMG_NO_MEMORY, r) << op.name << " failing after " << n;
        ASSERT_TRUE(before == Take(p)) << op.name << " failing after " << n;
      }
    }
    EXPECT_EQ(IMG_OK, r) << op.name;
    ImgFreePage(&p);
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, PageProperty, ::testing::ValuesIn(Pages()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- 1-bit line encodings ------------------------------------------------

std::vector<uint8_t> Content(const PageBitmap& p, uint32_t entry) {
  const uint8_t* line = PageLines(p)[entry];
  return std::vector<uint8_t>(line, line + img::RunLineContentLength(line));
}

TEST(MirrorLines, ReversesRunCodesInPlace) {
  // Width 10: white 3, black 7 (two codes) becomes white 0, black 7, white 3.
  PageBitmap p = kt::MakeOneBitPage(10, 1, [](uint32_t x, uint32_t) { return x >= 3; });
  ASSERT_EQ((std::vector<uint8_t>{3, 7}), Content(p, 0));
  ASSERT_EQ(IMG_OK, ImgMirror(&p));
  EXPECT_EQ((std::vector<uint8_t>{0, 7, 3}), Content(p, 0));
  // Starting black with three codes: 0, black 7, white 3 back to white 3, black 7.
  ASSERT_EQ(IMG_OK, ImgMirror(&p));
  EXPECT_EQ((std::vector<uint8_t>{3, 7}), Content(p, 0));
  ImgFreePage(&p);
}

TEST(MirrorLines, SharedPairsAreMirroredOnce) {
  PageBitmap p = SharePairs(kt::MakeOneBitPage(200, 3, [](uint32_t x, uint32_t y) { return x < 150 + y; }));
  ASSERT_EQ(IMG_OK, ImgMirror(&p));
  EXPECT_EQ(PageLines(p)[0], PageLines(p)[1]);
  Rgb got = kt::PageToRgb(p);
  for (uint32_t y = 0; y < 6; ++y)
    for (uint32_t x = 0; x < 200; ++x) ASSERT_EQ(x >= 50 - y / 2 ? 0 : 255, got.at(x, y)[0]) << x << "," << y;
  ImgFreePage(&p);
}

TEST(FlipLines, ExchangesPointersOnly) {
  PageBitmap p = SharePairs(kt::MakeOneBitPage(20, 4, [](uint32_t x, uint32_t y) { return x == y; }));
  std::vector<uint8_t*> before(PageLines(p), PageLines(p) + p.Height);
  ASSERT_EQ(IMG_OK, ImgFlipVertical(&p));
  for (uint32_t i = 0; i < p.Height; ++i) EXPECT_EQ(before[p.Height - 1 - i], PageLines(p)[i]);
  ImgFreePage(&p);
}

// ---- rotation --------------------------------------------------------------

TEST(Rotate, OneBitBandsAndLimits) {
  // Old width 600 with an old height of 300: rows of 38 bytes, 1724 lines a
  // band; a height of 5000 gives 626-byte rows and bands of 104 lines, so 600
  // columns end with a short band.
  for (uint32_t h : {300u, 5000u}) {
    PageBitmap p = kt::MakeOneBitPage(600, h, [h](uint32_t x, uint32_t y) {
      return y == h - 1 || (Noise(x / 5, y / 3, 11) & 7) == 0;
    });
    Rgb expected = RotateRef(kt::PageToRgb(p));
    ASSERT_EQ(IMG_OK, ImgRotate90(&p));
    EXPECT_EQ("", kt::Diff(expected, kt::PageToRgb(p))) << h;
    // The old bottom line, all black, is the new left column.
    Rgb got = kt::PageToRgb(p);
    for (uint32_t y = 0; y < got.height; ++y) ASSERT_EQ(0, got.at(0, y)[0]);
    ImgFreePage(&p);
  }
}

TEST(Rotate, ResultsBeyondThePageLimitsAreRefused) {
  struct Case {
    const char* name;
    std::function<PageBitmap()> make;
  };
  const Case cases[] = {
      // A 1-bit page taller than 32767 lines would become wider than a run line holds.
      {"1-bit 32768 high", [] { return kt::MakeOneBitPage(3, 32768, [](uint32_t x, uint32_t y) { return x == y % 3; }); }},
      // 21845 pixels of 24 bits make a row of 65536 bytes.
      {"24-bit 21845 high", [] { return kt::MakeRgbPage(2, 21845, [](uint32_t, uint32_t y) { return y; }); }},
  };
  for (const Case& c : cases) {
    PageBitmap p = c.make();
    const Snapshot before = Take(p);
    EXPECT_EQ(IMG_BAD_HEADER, ImgRotate90(&p)) << c.name;
    EXPECT_TRUE(before == Take(p)) << c.name;
    ImgFreePage(&p);
  }
}

// ---- scale to fax ------------------------------------------------------------

// The 1-bit reduction to the fax width, from its definition: old lines from
// the bottom up, merged while a 2^40 / f accumulator does not carry out of
// 32 bits, each black run [s, s + n) drawn at [s * 256 / f, (s + n) * 256 / f)
// and at least one pixel wide.
Rgb FaxReduceRef(const Rgb& a) {
  const uint64_t f = uint64_t{a.width} * 256 / 1728, step = (uint64_t{1} << 40) / f;
  std::vector<std::vector<bool>> out;  // bottom line first
  std::vector<bool> cur(1728, false);
  uint64_t acc = 0;
  for (uint32_t i = 0; i < a.height; ++i) {
    const uint32_t y = a.height - 1 - i;
    for (uint32_t x = 0; x < a.width;) {
      if (a.at(x, y)[0] != 0) {
        ++x;
        continue;
      }
      uint32_t e = x;
      while (e < a.width && a.at(e, y)[0] == 0) ++e;
      uint64_t d0 = x * 256 / f, d1 = std::max<uint64_t>(e * 256 / f, d0 + 1);
      for (uint64_t d = d0; d < d1 && d < 1728; ++d) cur[d] = true;
      x = e;
    }
    bool last = i + 1 == a.height;
    if (!last) {
      acc += step;
      if (!(acc >> 32)) continue;
      acc &= 0xFFFFFFFF;
    }
    out.push_back(cur);
    cur.assign(1728, false);
  }
  Rgb r{1728, uint32_t(out.size()), std::vector<uint8_t>(size_t{1728} * out.size() * 3)};
  for (uint32_t y = 0; y < r.height; ++y)
    for (uint32_t x = 0; x < 1728; ++x) std::memset(r.at(x, y), out[r.height - 1 - y][x] ? 0 : 255, 3);
  return r;
}

TEST(ScaleToFax, OneBitWidePagesMatchTheReference) {
  struct Case {
    uint32_t width, height, lines;  // lines: expected new height (0: not checked)
  };
  // 1728..1734 have a factor of 256: one old line per new line. 3456 merges pairs.
  const Case cases[] = {{1728, 40, 40}, {1731, 41, 41}, {1734, 7, 7}, {1735, 30, 0}, {2000, 33, 0}, {3456, 41, 21}, {5000, 50, 0}};
  for (const Case& cs : cases) {
    PageBitmap p = kt::MakeOneBitPage(cs.width, cs.height, [&](uint32_t x, uint32_t y) {
      return (Noise(x / 7, y, 3) & 7) == 0 || (x == 5 * y && y % 2);
    });
    Rgb expected = FaxReduceRef(kt::PageToRgb(p));
    ASSERT_EQ(IMG_OK, ImgScaleToFax(&p)) << cs.width;
    EXPECT_EQ(1728u, p.Width);
    if (cs.lines) {
      EXPECT_EQ(cs.lines, p.Height) << cs.width;
    }
    EXPECT_EQ("", kt::Diff(expected, kt::PageToRgb(p))) << cs.width;
    EXPECT_EQ(204u, p.XResolution);
    EXPECT_EQ(196u, p.YResolution);
    ImgFreePage(&p);
  }
}

TEST(ScaleToFax, SingleDotsSurviveHalving) {
  // A one-pixel dot on either line of a merged pair is black in the new line.
  PageBitmap p = kt::MakeOneBitPage(3456, 4, [](uint32_t x, uint32_t y) { return (y == 0 && x == 1001) || (y == 3 && x == 3000); });
  ASSERT_EQ(IMG_OK, ImgScaleToFax(&p));
  ASSERT_EQ(2u, p.Height);
  Rgb got = kt::PageToRgb(p);
  EXPECT_EQ(0, got.at(500, 0)[0]);
  EXPECT_EQ(0, got.at(1500, 1)[0]);
  ImgFreePage(&p);
}

TEST(ScaleToFax, NarrowPagesAreCentred) {
  PageBitmap p = SharePairs(kt::MakeOneBitPage(1000, 3, [](uint32_t x, uint32_t) { return x == 0 || x == 999; }));
  ASSERT_EQ(IMG_OK, ImgScaleToFax(&p));
  ASSERT_EQ(1728u, p.Width);
  ASSERT_EQ(6u, p.Height);
  EXPECT_EQ(PageLines(p)[0], PageLines(p)[1]);  // shared pairs stay shared
  Rgb got = kt::PageToRgb(p);
  for (uint32_t x = 0; x < 1728; ++x) ASSERT_EQ(x == 364 || x == 1363 ? 0 : 255, got.at(x, 2)[0]) << x;
  ImgFreePage(&p);
}

TEST(ScaleToFax, ColourPagesResample) {
  for (uint32_t w : {864u, 1728u, 2600u}) {
    PageBitmap p = kt::MakeIndexedPage(w, 9, 8, kt::RandomPalette(7), [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 8)); });
    const uint32_t f = w * 256 / 1728;
    Rgb expected = SampleRef(kt::PageToRgb(p), 1728, 9 * 256 / f, f, f);
    ASSERT_EQ(IMG_OK, ImgScaleToFax(&p));
    EXPECT_EQ("", kt::Diff(expected, kt::PageToRgb(p))) << w;
    EXPECT_EQ(200u, p.XResolution);
    ImgFreePage(&p);
  }
}

TEST(ScaleToFax, ColourPageWithNoLineLeftIsRefused) {
  // 21844 pixels of 24 bits over one line: factor 3236, so 256 / 3236 = 0 lines.
  PageBitmap p = kt::MakeRgbPage(21844, 1, [](uint32_t x, uint32_t) { return x; });
  const Snapshot before = Take(p);
  EXPECT_EQ(IMG_BAD_HEADER, ImgScaleToFax(&p));
  EXPECT_TRUE(before == Take(p));
  ImgFreePage(&p);
}

// ---- scale x2 and resize -----------------------------------------------------

TEST(ScaleDouble, RunsDoubleIntoTwoByteCodes) {
  PageBitmap p = kt::MakeOneBitPage(100, 1, [](uint32_t x, uint32_t) { return x >= 10 && x < 74; });
  ASSERT_EQ(IMG_OK, ImgScaleDouble(&p));
  ASSERT_EQ(2u, p.Height);
  EXPECT_NE(PageLines(p)[0], PageLines(p)[1]);
  EXPECT_EQ((std::vector<uint8_t>{20, 0x80, 0x80, 52}), Content(p, 0));
  EXPECT_EQ(Content(p, 0), Content(p, 1));
  ImgFreePage(&p);
}

TEST(ScaleDouble, OneBitWiderThan16383IsRefused) {
  PageBitmap ok = kt::MakeOneBitPage(16383, 2, [](uint32_t x, uint32_t) { return x > 10; });
  ASSERT_EQ(IMG_OK, ImgScaleDouble(&ok));
  EXPECT_EQ(32766u, ok.Width);
  ImgFreePage(&ok);
  PageBitmap wide = kt::MakeOneBitPage(16384, 2, [](uint32_t x, uint32_t) { return x > 10; });
  const Snapshot before = Take(wide);
  EXPECT_EQ(IMG_BAD_HEADER, ImgScaleDouble(&wide));
  EXPECT_TRUE(before == Take(wide));
  ImgFreePage(&wide);
}

TEST(Resize, ColourPagesMatchTheSampler) {
  const uint32_t sizes[][2] = {{9, 7}, {4, 3}, {20, 15}, {1, 1}, {31, 2}, {2000, 5}};
  for (const auto& s : sizes) {
    PageBitmap p = kt::MakeRgbPage(9, 7, [](uint32_t x, uint32_t y) { return Noise(x, y, 12) & 0xFFFFFF; });
    Rgb before = kt::PageToRgb(p);
    ASSERT_EQ(IMG_OK, ImgResize(&p, s[0], s[1]));
    EXPECT_EQ("", kt::Diff(SampleRef(before, s[0], s[1], 9 * 256 / s[0], 7 * 256 / s[1]), kt::PageToRgb(p)))
        << s[0] << "x" << s[1];
    ImgFreePage(&p);
  }
}

// 1-bit Resize from its definition, in pixels: lines from the top, an exact
// 2^40 / fy step (fy << 24 when enlarging) in a 64-bit accumulator, each black
// run [s, e) of the covered width drawn at [s * 256 / fx, e * 256 / fx), at
// least one pixel wide, black over white.
Rgb OneBitResizeRef(const Rgb& a, uint32_t w, uint32_t h) {
  const uint64_t fx = uint64_t{a.width} * 256 / w, fy = uint64_t{a.height} * 256 / h;
  Rgb r{w, h, std::vector<uint8_t>(size_t{w} * h * 3, 255)};
  const uint64_t limit = std::min<uint64_t>(uint64_t{w} * fx / 256, a.width);
  auto draw = [&](uint32_t src, uint32_t dst) {
    for (uint32_t x = 0; x < limit;) {
      if (a.at(x, src)[0] != 0) {
        ++x;
        continue;
      }
      uint32_t e = x;
      while (e < limit && a.at(e, src)[0] == 0) ++e;
      uint64_t d0 = x * 256 / fx, d1 = std::max<uint64_t>(e * 256 / fx, d0 + 1);
      for (uint64_t d = d0; d < d1 && d < w; ++d) std::memset(r.at(uint32_t(d), dst), 0, 3);
      x = e;
    }
  };
  uint64_t acc = 0;
  if (fy < 256) {
    uint32_t src = 0;
    const uint64_t n = std::min<uint64_t>(uint64_t{a.height} * 256 / fy, h);
    for (uint32_t row = 0; row < n; ++row) {
      draw(src, row);
      acc += fy << 24;
      if (acc >> 32) ++src, acc &= 0xFFFFFFFF;
    }
  } else {
    uint32_t row = 0;
    const uint64_t n = std::min<uint64_t>(a.height, uint64_t{h} * fy / 256);
    for (uint32_t src = 0; src < n && row < h; ++src) {
      draw(src, row);
      acc += (uint64_t{1} << 40) / fy;
      if (acc >> 32) ++row, acc &= 0xFFFFFFFF;
    }
  }
  return r;
}

TEST(Resize, OneBitPagesMatchTheDefinition) {
  const uint32_t sizes[][2] = {{301, 67}, {150, 33}, {100, 60}, {602, 134}, {1000, 500}, {37, 200}, {1, 1}, {7, 66}};
  for (const auto& s : sizes) {
    PageBitmap p = SharePairs(kt::MakeOneBitPage(301, 34, [](uint32_t x, uint32_t y) { return BlockPixel(x, y, 301); }));
    p.Height = 67;  // an odd number of lines; the last pair is cut
    const Rgb before = kt::PageToRgb(p);
    ASSERT_EQ(IMG_OK, ImgResize(&p, s[0], s[1]));
    EXPECT_EQ("", kt::Diff(OneBitResizeRef(before, s[0], s[1]), kt::PageToRgb(p))) << s[0] << "x" << s[1];
    ImgFreePage(&p);
  }
}

TEST(Resize, OneBitSameSizeKeepsEveryLine) {
  // With the view's step of 2^40 / 257 one line in 257 would merge into its
  // neighbour and the bottom lines would stay white.
  PageBitmap p = kt::MakeOneBitPage(40, 600, [](uint32_t x, uint32_t y) { return x == y % 40; });
  const Rgb before = kt::PageToRgb(p);
  ASSERT_EQ(IMG_OK, ImgResize(&p, 40, 600));
  EXPECT_EQ("", kt::Diff(before, kt::PageToRgb(p)));
  ImgFreePage(&p);
}

TEST(Resize, OneBitLimits) {
  PageBitmap p = kt::MakeOneBitPage(3, 2, [](uint32_t x, uint32_t) { return x == 1; });
  const Snapshot before = Take(p);
  EXPECT_EQ(IMG_BAD_HEADER, ImgResize(&p, 769, 2));    // more than 256 times wider
  EXPECT_EQ(IMG_BAD_HEADER, ImgResize(&p, 3, 0));
  EXPECT_TRUE(before == Take(p));
  PageBitmap wide = kt::MakeOneBitPage(200, 2, [](uint32_t x, uint32_t) { return x == 1; });
  const Snapshot wideBefore = Take(wide);
  EXPECT_EQ(IMG_BAD_HEADER, ImgResize(&wide, 32768, 2));  // no run line that wide
  EXPECT_TRUE(wideBefore == Take(wide));
  ASSERT_EQ(IMG_OK, ImgResize(&wide, 32767, 2));
  Rgb got = kt::PageToRgb(wide);
  for (uint32_t x = 0; x < 32767; ++x) ASSERT_EQ(x >= 256 && x < 512 ? 0 : 255, got.at(x, 1)[0]) << x;  // factor 1: 256 columns a pixel
  ImgFreePage(&p);
  ImgFreePage(&wide);
}

TEST(Resize, SizesAFactorCannotExpressAreRefused) {
  // More than 256 times in one direction needs a factor below 1; 0 is no size.
  PageBitmap p = kt::MakeIndexedPage(3, 2, 4, kt::RandomPalette(5), [](uint32_t x, uint32_t) { return uint8_t(x); });
  const Snapshot before = Take(p);
  EXPECT_EQ(IMG_BAD_HEADER, ImgResize(&p, 769, 2));
  EXPECT_EQ(IMG_BAD_HEADER, ImgResize(&p, 3, 513));
  EXPECT_EQ(IMG_BAD_HEADER, ImgResize(&p, 0, 2));
  EXPECT_TRUE(before == Take(p));
  EXPECT_EQ(IMG_OK, ImgResize(&p, 768, 512));
  ImgFreePage(&p);
}

// ---- crop ------------------------------------------------------------------------

TEST(Crop, StartingInsideABlackRunGivesAWhiteRunOfZero) {
  PageBitmap p = kt::MakeOneBitPage(300, 2, [](uint32_t x, uint32_t) { return x >= 20 && x < 200; });
  ViewRecord v{50, 1, 256, nullptr, 200, 1, 0};
  ASSERT_EQ(IMG_OK, ImgCrop(&p, &v));
  EXPECT_EQ((std::vector<uint8_t>{0, 0x80, 150, 50}), Content(p, 0));
  ImgFreePage(&p);
}

TEST(Crop, SharedPairsStayShared) {
  PageBitmap p = SharePairs(kt::MakeOneBitPage(30, 5, [](uint32_t x, uint32_t y) { return x > y * 3; }));
  const Rgb before = kt::PageToRgb(p);
  ViewRecord v{4, 1, 256, nullptr, 20, 8, 0};  // starts on the second line of a pair
  ASSERT_EQ(IMG_OK, ImgCrop(&p, &v));
  EXPECT_EQ("", kt::Diff(CropRef(before, 4, 1, 20, 8), kt::PageToRgb(p)));
  // Top line first: new lines 1 and 2 come from the old second pair.
  EXPECT_EQ(PageLines(p)[p.Height - 2], PageLines(p)[p.Height - 3]);
  EXPECT_NE(PageLines(p)[p.Height - 1], PageLines(p)[p.Height - 2]);
  ImgFreePage(&p);
}

TEST(Crop, EmptyOrOutsideRectanglesAreRefused) {
  for (uint32_t bpp : {1u, 24u}) {
    PageBitmap p = bpp == 1 ? kt::MakeOneBitPage(10, 8, [](uint32_t x, uint32_t y) { return x == y; })
                            : kt::MakeRgbPage(10, 8, [](uint32_t x, uint32_t y) { return x * y; });
    const Snapshot before = Take(p);
    const ViewRecord rects[] = {{0, 0, 256, nullptr, 0, 8, 0}, {0, 0, 256, nullptr, 10, 0, 0},
                                {1, 0, 256, nullptr, 10, 8, 0}, {0, 1, 256, nullptr, 10, 8, 0},
                                {-1, 0, 256, nullptr, 5, 5, 0}};
    for (const ViewRecord& r : rects) {
      EXPECT_EQ(IMG_BAD_HEADER, ImgCrop(&p, &r)) << bpp << ": " << r.ScrollX << "," << r.ScrollY;
      EXPECT_TRUE(before == Take(p));
    }
    ImgFreePage(&p);
  }
}

}  // namespace
