// Gray, brighten and darken, and the changes of colour depth: the edge cases
// as tables, and the eighteen reductions against reference models written
// straight from their formulas (pixel by pixel, no shared tables).
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/lines.h"
#include "core/memory.h"
#include "ops/ops.h"
#include "testkit.h"

namespace {

using Bgr = std::array<int, 3>;

// A pure hash of position and seed, with no running state, so a pixel gets the same value whatever
// order the page makers visit the pixels in. The products wrap modulo 2^32, which unsigned
// arithmetic defines.
uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t v = (x * 2654435761u) ^ (y * 2246822519u) ^ seed;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

// Builds 256 entries of 3 bytes. The same seed gives the same palette, so a failure can be
// repeated. Bits 24 to 31 of each draw are used because the low bits of a linear congruential
// generator have short periods.
std::vector<uint8_t> RandomPalette(uint32_t seed) {
  std::vector<uint8_t> pal(768);
  kt::Lcg rng(seed);
  for (auto& v : pal) v = static_cast<uint8_t>(rng.Next() >> 24);
  return pal;
}

// Takes the channels in memory order (blue, green, red) but hands the page maker a number with red
// on top: 200, 100, 50 becomes 0x3264C8.
PageBitmap OneColourPage(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
  return kt::MakeRgbPage(w, h, [=](uint32_t, uint32_t) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; });
}

uint32_t Stride(const PageBitmap& p) { return img::RowStrideFor(p.Width, p.BitsPerPixel); }

// Valid for 4-bit and 8-bit pages only, since every depth other than 8 is read as nibbles. The
// left pixel of a pair sits in the high nibble: x = 2 is the upper half of byte 1, x = 3 the lower
// half.
int Index(const PageBitmap& p, uint32_t x, uint32_t y) {
  const uint8_t* row = p.Bits + size_t{y} * Stride(p);
  return p.BitsPerPixel == 8 ? row[x] : (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
}

// Points into the page's own bits, at blue, then green, then red, so it must not be used after the
// page is freed.
const uint8_t* Pixel24(const PageBitmap& p, uint32_t x, uint32_t y) { return p.Bits + size_t{y} * Stride(p) + 3 * x; }

// ---- gray, brighten, darken --------------------------------------------------

TEST(ToGray, GrayValuesOfPureColours) {
  struct Case {
    uint8_t b, g, r, gray;
  };
  // Gray is (blue + 2 * green + red) / 4, rounded down. Pure blue gives 255 / 4 = 63, where
  // rounding to nearest would give 64; pure green gives 510 / 4 = 127; a red of 1 vanishes.
  const Case cases[] = {{255, 0, 0, 63}, {0, 255, 0, 127}, {0, 0, 255, 63}, {255, 255, 255, 255}, {1, 1, 1, 1}, {0, 0, 1, 0}};
  // As one 24-bit page (3 pixels a row, padded) and as an 8-bit palette.
  std::vector<uint8_t> pal(768, 0x5A);
  for (size_t i = 0; i < std::size(cases); ++i) pal[3 * i] = cases[i].b, pal[3 * i + 1] = cases[i].g, pal[3 * i + 2] = cases[i].r;
  PageBitmap rgb = kt::MakeRgbPage(3, 2, [&](uint32_t x, uint32_t y) {
    const Case& c = cases[y * 3 + x];
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
  });
  // Three pixels fill bytes 0 to 8 of a row, so byte 9 is the first one behind the picture.
  rgb.Bits[9] = 0xA5;  // padding must survive
  PageBitmap idx = kt::MakeIndexedPage(3, 2, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(y * 3 + x); });
  ASSERT_EQ(IMG_OK, ImgToGray(&rgb));
  ASSERT_EQ(IMG_OK, ImgToGray(&idx));
  for (uint32_t i = 0; i < 6; ++i) {
    const uint8_t* px = Pixel24(rgb, i % 3, i / 3);
    EXPECT_EQ((std::vector<int>{cases[i].gray, cases[i].gray, cases[i].gray}), (std::vector<int>{px[0], px[1], px[2]})) << i;
    EXPECT_EQ(cases[i].gray, PagePalette(idx)[3 * i]) << i;
    EXPECT_EQ(int(i % 3 + i / 3 * 3), Index(idx, i % 3, i / 3));  // indices kept
  }
  EXPECT_EQ(0xA5, rgb.Bits[9]);
  // Twice is the same as once.
  std::vector<uint8_t> once(rgb.Bits, rgb.Bits + 2 * Stride(rgb));
  ASSERT_EQ(IMG_OK, ImgToGray(&rgb));
  EXPECT_EQ(once, std::vector<uint8_t>(rgb.Bits, rgb.Bits + 2 * Stride(rgb)));
  ImgFreePage(&rgb);
  ImgFreePage(&idx);
}

TEST(Tone, BrightenAndDarkenClampAtTheEnds) {
  struct Case {
    int32_t darken;
    uint8_t in, out;
  };
  // The step is 16 either way. 240 + 16 would be 256 and stops at 255, while 238 still reaches
  // 254; 10 - 16 stops at 0, while 17 leaves 1. The row with -5 shows that any nonzero argument
  // darkens, not just 1.
  const Case cases[] = {{0, 240, 255}, {0, 250, 255}, {0, 238, 254}, {0, 0, 16},
                        {1, 10, 0},    {1, 16, 0},    {1, 17, 1},    {-5, 255, 239}};
  for (const Case& c : cases) {
    PageBitmap p = OneColourPage(3, 2, c.in, c.in, c.in);
    p.Bits[10] = 0x77;  // padding
    ASSERT_EQ(IMG_OK, ImgBrightness(&p, c.darken));
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 3; ++x)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(c.out, Pixel24(p, x, y)[k]) << int(c.in) << " darken " << c.darken;
    EXPECT_EQ(0x77, p.Bits[10]);
    ImgFreePage(&p);
  }
  // Brighten then darken is not the identity at the top.
  PageBitmap p = OneColourPage(1, 1, 250, 250, 250);
  // 250 is clamped to 255 on the way up, and 255 - 16 gives 239, so the 11 levels lost at the top
  // do not come back.
  ImgBrightness(&p, 0);
  ImgBrightness(&p, 1);
  EXPECT_EQ(239, p.Bits[0]);
  ImgFreePage(&p);
}

TEST(Tone, IndexedPagesChangeOnlyTheirOwnEntries) {
  const std::vector<uint8_t> pal = RandomPalette(3);
  for (uint32_t bpp : {4u, 8u}) {
    // op doubles as the darken argument: 0 brightens, 1 darkens, and 2 selects the gray conversion
    // instead.
    for (int op = 0; op < 3; ++op) {
      PageBitmap p = kt::MakeIndexedPage(5, 3, bpp, pal, [](uint32_t x, uint32_t y) { return uint8_t(x + y); });
      std::vector<uint8_t> bits(p.Bits, p.Bits + 3 * Stride(p));
      ASSERT_EQ(IMG_OK, op == 2 ? ImgToGray(&p) : ImgBrightness(&p, op));
      const uint8_t* now = PagePalette(p);
      // The bytes of the entries that the depth can address: 48 for 4 bits, 768 for 8 bits. At 4
      // bits the 240 entries behind them must keep their old values.
      const size_t scope = 3u << bpp;
      for (size_t i = 0; i < 768; ++i) {
        const int v = pal[i];
        // i / 3 * 3 is the first byte of the entry that byte i belongs to, so all three bytes of
        // an entry expect the same gray. Byte 7, for example, lies in the entry starting at byte
        // 6.
        const int g = (pal[i / 3 * 3] + 2 * pal[i / 3 * 3 + 1] + pal[i / 3 * 3 + 2]) / 4;
        const int want = i >= scope ? v : op == 0 ? std::min(v + 16, 255) : op == 1 ? std::max(v - 16, 0) : g;
        ASSERT_EQ(want, now[i]) << bpp << " op " << op << " byte " << i;
      }
      EXPECT_EQ(bits, std::vector<uint8_t>(p.Bits, p.Bits + 3 * Stride(p)));
      ImgFreePage(&p);
    }
  }
}

TEST(Tone, OneBitPagesAreLeftAlone) {
  PageBitmap p = kt::MakeOneBitPage(30, 4, [](uint32_t x, uint32_t y) { return x == y; });
  std::vector<std::vector<uint8_t>> before;
  // The rows of a 1-bit page are reached through its line pointers, so the snapshot copies the
  // first 8 bytes of each line. The calls must report success even though they change nothing.
  for (uint32_t i = 0; i < 4; ++i) before.emplace_back(PageLines(p)[i], PageLines(p)[i] + 8);
  EXPECT_EQ(IMG_OK, ImgBrightness(&p, 0));
  EXPECT_EQ(IMG_OK, ImgBrightness(&p, 1));
  EXPECT_EQ(IMG_OK, ImgToGray(&p));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(before[i], std::vector<uint8_t>(PageLines(p)[i], PageLines(p)[i] + 8));
  ImgFreePage(&p);
}

// ---- raising the depth --------------------------------------------------------

TEST(ModifyColors, RaisingKeepsEveryColour) {
  const std::vector<uint8_t> pal = RandomPalette(9);
  struct Case {
    const char* name;
    // A maker rather than a finished page, because the conversion rewrites its page in place and
    // each case needs a fresh one.
    std::function<PageBitmap()> make;
    uint32_t to;
  };
  auto bw = [] { return kt::MakeOneBitPage(13, 5, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0; }); };
  auto four = [&] { return kt::MakeIndexedPage(7, 3, 4, pal, [](uint32_t x, uint32_t y) { return uint8_t((x * 5 + y) & 15); }); };
  auto eight = [&] { return kt::MakeIndexedPage(7, 3, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(x * 40 + y); }); };
  const Case cases[] = {{"1 to 4", bw, 4},    {"1 to 8", bw, 8},     {"1 to 24", bw, 24},   {"4 to 8", four, 8},
                        {"4 to 24", four, 24}, {"8 to 24", eight, 24}, {"8 to 16 (24)", eight, 16}};
  for (const Case& c : cases) {
    PageBitmap p = c.make();
    const kt::Rgb before = kt::PageToRgb(p);
    const uint32_t from = p.BitsPerPixel;
    // The request holds the target depth from bit 8 upwards and the reduction method in the low
    // byte. The method is left at 0 here.
    ASSERT_EQ(IMG_OK, ImgModifyColors(&p, c.to << 8)) << c.name;
    // A target of 16 is accepted from an 8-bit page but yields 24 bits.
    const uint32_t want = c.to > 8 ? 24 : c.to;
    EXPECT_EQ(want, p.BitsPerPixel) << c.name;
    EXPECT_EQ("", kt::Diff(before, kt::PageToRgb(p))) << c.name;
    if (want == 24) {
      EXPECT_EQ(nullptr, p.PaletteOrLines) << c.name;
    }
    // White becomes index 15, not 1 or 255, so its colour is at bytes 45 to 47. The OR is 0 only
    // if all three bytes are 0, and the AND is 0xFF only if all three are 0xFF.
    if (from == 1 && want == 8) {
      for (uint32_t y = 0; y < 5; ++y)
        for (uint32_t x = 0; x < 13; ++x) ASSERT_EQ((x + y) % 3 == 0 ? 0 : 15, Index(p, x, y));
      EXPECT_EQ(0, PagePalette(p)[0] | PagePalette(p)[1] | PagePalette(p)[2]);
      EXPECT_EQ(0xFF, PagePalette(p)[45] & PagePalette(p)[46] & PagePalette(p)[47]);
    }
    if (from == 4 && want == 8) {
      // The whole palette is compared, including entries 16 to 255, which no pixel of the 4-bit
      // source could use.
      EXPECT_EQ(0, std::memcmp(pal.data(), p.PaletteOrLines, 768));
      for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(int((x * 5 + y) & 15), Index(p, x, y));
    }
    ImgFreePage(&p);
  }
}

TEST(ModifyColors, OwnDepthAndUnknownDepthsAreRefused) {
  const std::vector<uint8_t> pal = RandomPalette(2);
  struct Case {
    uint32_t bpp, request;
  };
  // A page's own depth is refused even with a method in the low byte (8 << 8 | 2). A target of 16
  // is refused from 4 bits, although an 8-bit page accepts it.
  const Case cases[] = {{1, 1 << 8}, {1, 2 << 8}, {4, 4 << 8}, {4, 16 << 8}, {8, 8 << 8 | 2}, {24, 24 << 8}, {24, 32 << 8}, {1, 0x20001 << 8}};
  for (const Case& c : cases) {
    PageBitmap p = c.bpp == 1    ? kt::MakeOneBitPage(4, 4, [](uint32_t x, uint32_t) { return x == 1; })
                   : c.bpp == 24 ? OneColourPage(4, 4, 1, 2, 3)
                                 : kt::MakeIndexedPage(4, 4, c.bpp, pal, [](uint32_t x, uint32_t) { return uint8_t(x); });
    const PageBitmap rec = p;
    EXPECT_EQ(IMG_UNSUPPORTED_DEPTH, ImgModifyColors(&p, c.request)) << c.bpp << " " << c.request;
    // Comparing the record byte for byte catches a refusal that has already changed a size, the
    // depth or a pointer.
    EXPECT_EQ(0, std::memcmp(&rec, &p, sizeof p));
    ImgFreePage(&p);
  }
}

// ---- the eighteen reductions ------------------------------------------------------

constexpr int kMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {62, 31, 55, 23, 61, 29, 53, 21},
};
// FixedPalette16 from its rule: bit 0 red, bit 1 green, bit 2 blue, bit 3 bright; 8 light gray.
Bgr Fixed16(int i) {
  // By the bit rule index 8 has brightness but no colour and would come out black, so it is set
  // apart. The result is ordered blue, green, red: index 12 (8 + 4) is {255, 0, 0}, bright blue.
  if (i == 8) return {0xC0, 0xC0, 0xC0};
  int v = i & 8 ? 0xFF : 0x80;
  if (i == 7) return {0x80, 0x80, 0x80};
  return {i & 4 ? v : 0, i & 2 ? v : 0, i & 1 ? v : 0};
}

// The source values of every pixel (24 bits: the pixel; indexed: its palette entry).
struct Source {
  uint32_t w = 0, h = 0;
  std::vector<Bgr> px;
  const Bgr& at(uint32_t x, uint32_t y) const { return px[size_t{y} * w + x]; }
};

// Copies the colours out, so the reference keeps the source values after the page has been
// converted in place. Works for 24-bit, 8-bit and 4-bit pages; Index cannot read 1-bit lines.
Source SourceOf(const PageBitmap& p) {
  Source s{p.Width, p.Height, {}};
  for (uint32_t y = 0; y < p.Height; ++y)
    for (uint32_t x = 0; x < p.Width; ++x) {
      const uint8_t* v = p.BitsPerPixel == 24 ? Pixel24(p, x, y) : PagePalette(p) + 3 * Index(p, x, y);
      s.px.push_back({v[0], v[1], v[2]});
    }
  return s;
}

// The diffusion step exactly as defined, with N channels; choose(v) returns
// the output index and writes the chosen colour's channel values.
template <int N>
std::vector<int> Diffuse(const Source& s, bool carryFromRow, const std::function<int(const int*, int*)>& choose,
                         const std::function<int(const Bgr&, int)>& value) {
  // One slot more than the width, so that the last pixel can use err[x + 1] without a bounds
  // check. What lands there reaches only a carry that the next row resets.
  std::vector<std::array<int, N>> err(s.w + 1, std::array<int, N>{});
  std::vector<int> out;
  for (uint32_t y = 0; y < s.h; ++y) {
    std::array<int, N> carry{};
    // With this start the first pixel of a row gets its stored error twice, once as carry and once
    // as err[0]; without it, once.
    if (carryFromRow) carry = err[0];
    for (uint32_t x = 0; x < s.w; ++x) {
      int v[N], p[N];
      // For x > 0, err[x] no longer holds the error from the row above: the previous pixel moved
      // that into carry and stored its own sq there. The sq in err[x] cancels the -sq in carry, so
      // the right neighbour receives 2 * q plus the old row error.
      for (int c = 0; c < N; ++c) v[c] = std::clamp(value(s.at(x, y), c) + carry[c] + err[x][c], 0, 255);
      out.push_back(choose(v, p));
      for (int c = 0; c < N; ++c) {
        // The shifts round towards minus infinity: -127 >> 2 is -32, while -127 / 4 is -31.
        // Replacing them by divisions would change the expected pixels. choose must have filled
        // every p[c] by now.
        int e = v[c] - p[c], q = e >> 2, sq = q >> 2;
        // carry has to pick up the old err[x + 1] before the next line overwrites it with this
        // pixel's share for the row below.
        carry[c] = (2 * q - sq) + err[x + 1][c];
        err[x + 1][c] = sq;
        if (x == 0) {
          // Assigned, not added: the old err[0] has just been used up. For later pixels err[x]
          // already holds the left neighbour's share for the next row, which must be kept.
          err[0][c] = q + sq;
        } else {
          err[x][c] += q + sq;
          err[x - 1][c] += q - sq;
        }
      }
    }
  }
  return out;
}

// Returns 0 or 9 to 15, never 8, since the bright bit is added only when some channel reaches 128.
// Only black and the bright colours can therefore result.
int Threshold16(const int* v) {
  int bits = (v[0] >= 128 ? 4 : 0) + (v[1] >= 128 ? 2 : 0) + (v[2] >= 128 ? 1 : 0);
  return bits ? 8 + bits : 0;
}

// Four times the gray value, 0 to 1020. Callers shift it by 2 for a gray of 0 to 255, or by 4 for
// 0 to 63, the scale of the matrix.
int Sum(const Bgr& c) { return c[0] + 2 * c[1] + c[2]; }

// Expected output indices (1 bit: 1 white, 0 black) by conversion letter.
std::vector<int> Expected(const Source& s, uint32_t from, uint32_t to, int method, std::vector<Bgr>* palette) {
  // The caller must already have reduced method to 0, 1 or 2. palette is written only for 8 bits
  // with method 0; the other palettes are fixed rules that the test computes itself.
  std::vector<int> out;
  auto each = [&](const std::function<int(const Bgr&, uint32_t, uint32_t)>& f) {
    for (uint32_t y = 0; y < s.h; ++y)
      for (uint32_t x = 0; x < s.w; ++x) out.push_back(f(s.at(x, y), x, y));
    return out;
  };
  auto channel = [](const Bgr& c, int k) { return c[k]; };
  if (to == 1) {
    if (method == 0) return each([](const Bgr& c, uint32_t, uint32_t) { return Sum(c) >> 2 >= 128 ? 1 : 0; });  // H
    // Unlike the patterns for 4 and 8 bits, this one reads the matrix columns from right to left
    // and compares strictly, so column 0 of the page uses matrix column 7.
    if (method == 1)  // I
      return each([](const Bgr& c, uint32_t x, uint32_t y) { return kMatrix[y % 8][7 - x % 8] < (Sum(c) >> 4) ? 1 : 0; });
    return Diffuse<1>(  // J
        s, true,
        [](const int* v, int* p) {
          p[0] = v[0] >= 128 ? 255 : 0;
          return v[0] >= 128 ? 1 : 0;
        },
        [](const Bgr& c, int) { return Sum(c) >> 2; });
  }
  if (to == 4) {
    if (method == 0 && from == 24) return each([](const Bgr& c, uint32_t, uint32_t) {  // D
      int v[3] = {c[0], c[1], c[2]};
      return Threshold16(v);
    });
    if (method == 0)  // G: nearest fixed colour, lowest index among equals
      return each([](const Bgr& c, uint32_t, uint32_t) {
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < 16; ++i) {
          Bgr f = Fixed16(i);
          int d = 0;
          for (int k = 0; k < 3; ++k) d += (c[k] - f[k]) * (c[k] - f[k]);
          if (d < bestD) bestD = d, best = i;
        }
        return best;
      });
    if (method == 1)  // E
      return each([](const Bgr& c, uint32_t x, uint32_t y) {
        int t = kMatrix[y % 8][x % 8];
        int v[3] = {(c[0] >> 2) >= t ? 255 : 0, (c[1] >> 2) >= t ? 255 : 0, (c[2] >> 2) >= t ? 255 : 0};
        return Threshold16(v);
      });
    return Diffuse<3>(  // F
        s, from == 24,
        [](const int* v, int* p) {
          int i = Threshold16(v);
          Bgr f = Fixed16(i);
          for (int k = 0; k < 3; ++k) p[k] = f[k];
          return i;
        },
        channel);
  }
  if (method == 1)  // B
    return each([](const Bgr& c, uint32_t x, uint32_t y) {
      int t = kMatrix[y % 8][x % 8];
      // A channel under the threshold drops to 0, otherwise it keeps its top bits: three each for
      // blue and green, two for red. The largest index is 7 + 8 * 7 + 64 * 3 = 255.
      int b = (c[0] >> 2) >= t ? c[0] >> 5 : 0, g = (c[1] >> 2) >= t ? c[1] >> 5 : 0, r = (c[2] >> 2) >= t ? c[2] >> 6 : 0;
      return b + 8 * g + 64 * r;
    });
  if (method == 2)  // C
    return Diffuse<3>(
        s, true,
        [](const int* v, int* p) {
          // The chosen colour is the value with its low bits cut off, so the error passed on is
          // never negative. A blue of 200 gives 192, index part 6 and error 8.
          p[0] = v[0] & 0xE0, p[1] = v[1] & 0xE0, p[2] = v[2] & 0xC0;
          return (v[0] >> 5) + 8 * (v[1] >> 5) + 64 * (v[2] >> 6);
        },
        channel);
  // A: the popularity palette, by the literal scan from key 32767 down.
  std::vector<uint32_t> count(32768);
  auto key = [](const Bgr& c) { return (c[0] >> 3) * 1024 + (c[1] >> 3) * 32 + (c[2] >> 3); };
  for (const Bgr& c : s.px) ++count[key(c)];
  std::vector<int> index(32768, -1);
  std::vector<int> entryKey(256);
  for (int i = 0; i < 256; ++i) {
    int best = -1;
    // Each pass takes the most frequent key without an entry. The strict comparison on a downward
    // scan lets the higher key win a tie.
    for (int k = 32767; k >= 0; --k)
      if (count[k] > 0 && index[k] < 0 && (best < 0 || count[k] > count[best])) best = k;
    // With fewer than 256 keys the last one found fills the remaining entries, and its index moves
    // along to 255. The source needs at least one pixel, or entry 0 would have no predecessor to
    // repeat.
    if (best < 0) best = entryKey[i - 1];
    entryKey[i] = best;
    index[best] = i;
  }
  auto comp = [](int k) { return Bgr{k >> 10, (k >> 5) & 31, k & 31}; };
  // Keys left over when the 256 entries are taken go to the nearest entry, measured on the 5-bit
  // components; the lower entry wins a tie.
  for (int k = 0; k < 32768; ++k) {
    if (count[k] == 0 || index[k] >= 0) continue;
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      Bgr a = comp(k), b = comp(entryKey[i]);
      int d = 0;
      for (int j = 0; j < 3; ++j) d += (a[j] - b[j]) * (a[j] - b[j]);
      if (d < bestD) bestD = d, best = i;
    }
    index[k] = best;
  }
  palette->clear();
  for (int i = 0; i < 256; ++i) {
    Bgr c = comp(entryKey[i]);
    // Components are scaled by 8 without filling the low bits, so the brightest level is 31 * 8 =
    // 248, not 255.
    palette->push_back({c[0] * 8, c[1] * 8, c[2] * 8});
  }
  return each([&](const Bgr& c, uint32_t, uint32_t) { return index[key(c)]; });
}

// Brings both page kinds to the form Expected returns: white and black of a 1-bit page become 1
// and 0, the others give their indices.
std::vector<int> Produced(const PageBitmap& p) {
  std::vector<int> out;
  const kt::Rgb rgb = p.BitsPerPixel == 1 ? kt::PageToRgb(p) : kt::Rgb{};
  for (uint32_t y = 0; y < p.Height; ++y)
    for (uint32_t x = 0; x < p.Width; ++x) out.push_back(p.BitsPerPixel == 1 ? rgb.at(x, y)[0] / 255 : Index(p, x, y));
  return out;
}

TEST(ModifyColors, EighteenReductionsFollowTheirFormulas) {
  // Random colours (mostly distinct 15-bit keys, so the popularity palette
  // maps many keys to their nearest entry) over 37 x 19 pixels.
  const std::vector<uint8_t> pal = RandomPalette(21);
  auto rgb = [] { return kt::MakeRgbPage(37, 19, [](uint32_t x, uint32_t y) { return Noise(x, y, 1) & 0xFFFFFF; }); };
  auto eight = [&] { return kt::MakeIndexedPage(37, 19, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 2)); }); };
  auto four = [&] { return kt::MakeIndexedPage(37, 19, 4, pal, [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 3) & 15); }); };
  struct Case {
    const char* name;
    std::function<PageBitmap()> make;
    uint32_t to;
    int method;
  };
  const Case cases[] = {
      {"A", rgb, 8, 0},   {"B", rgb, 8, 1},   {"C", rgb, 8, 2},   {"D", rgb, 4, 0},    {"E 24", rgb, 4, 1},
      {"F 24", rgb, 4, 2}, {"G", eight, 4, 0}, {"E 8", eight, 4, 1}, {"F 8", eight, 4, 2}, {"H 24", rgb, 1, 0},
      {"I 24", rgb, 1, 1}, {"J 24", rgb, 1, 2}, {"H 8", eight, 1, 0}, {"I 8", eight, 1, 1}, {"J 8", eight, 1, 2},
      {"H 4", four, 1, 0}, {"I 4", four, 1, 1}, {"J 4", four, 1, 2}, {"J other op", rgb, 1, 7},
  };
  for (const Case& c : cases) {
    PageBitmap p = c.make();
    const uint32_t from = p.BitsPerPixel;
    const Source src = SourceOf(p);
    std::vector<Bgr> wantPal;
    // Method numbers above 2 must act like 2. The reference gets the reduced number, while the
    // page conversion below gets the raw one, 7 in the last case.
    const int method = c.method > 2 ? 2 : c.method;
    const std::vector<int> want = Expected(src, from, c.to, method, &wantPal);
    ASSERT_EQ(IMG_OK, ImgModifyColors(&p, c.to << 8 | uint32_t(c.method))) << c.name;
    ASSERT_EQ(c.to, p.BitsPerPixel) << c.name;
    EXPECT_EQ(want, Produced(p)) << c.name;
    if (c.to == 1) {
      ImgFreePage(&p);
      continue;
    }
    const uint8_t* got = PagePalette(p);
    for (int i = 0; i < 256; ++i) {
      Bgr w;
      if (c.to == 4) {
        // Entries 16 to 255 are checked too: they keep the palette of an 8-bit source and are zero
        // after a 24-bit one.
        w = i < 16 ? Fixed16(i) : from == 8 ? Bgr{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]} : Bgr{0, 0, 0};
      } else if (method == 0) {
        w = wantPal[i];
      } else {
        // The same split as the index: blue in steps of 32, green in steps of 32, red in steps of
        // 64. Entry 255 is {224, 224, 192}.
        w = {(i % 8) * 32, ((i / 8) % 8) * 32, (i / 64) * 64};
      }
      ASSERT_EQ(w, (Bgr{got[3 * i], got[3 * i + 1], got[3 * i + 2]})) << c.name << " entry " << i;
    }
    ImgFreePage(&p);
  }
}

TEST(ModifyColors, ReductionEdgeCases) {
  // Black to 4 bits by pattern: white (15) only where the threshold is 0.
  PageBitmap black = OneColourPage(17, 10, 0, 0, 0);
  ASSERT_EQ(IMG_OK, ImgModifyColors(&black, 4 << 8 | 1));
  for (uint32_t y = 0; y < 10; ++y)
    for (uint32_t x = 0; x < 17; ++x) ASSERT_EQ(x % 8 == 0 && y % 8 == 0 ? 15 : 0, Index(black, x, y)) << x << "," << y;
  ImgFreePage(&black);
  // To 1 bit by pattern: black stays black (0 < 0 is false), white stays white.
  for (uint8_t v : {0, 255}) {
    PageBitmap p = OneColourPage(19, 9, v, v, v);
    ASSERT_EQ(IMG_OK, ImgModifyColors(&p, 1 << 8 | 1));
    kt::Rgb got = kt::PageToRgb(p);
    for (uint8_t px : got.px) ASSERT_EQ(v, px);
    ImgFreePage(&p);
  }
  // Blue 200, green 100, red 50 is index 12 by best colours.
  PageBitmap one = OneColourPage(1, 1, 200, 100, 50);
  ASSERT_EQ(IMG_OK, ImgModifyColors(&one, 4 << 8));
  EXPECT_EQ(12, Index(one, 0, 0));
  ImgFreePage(&one);
  // Uniform gray 128 diffused to 1 bit: white, then black.
  PageBitmap gray = OneColourPage(4, 2, 128, 128, 128);
  // The first pixel becomes 255, an error of -127, so q = -32 and sq = -8. The second then sees
  // 128 - 56 - 8 = 64, which is under 128.
  ASSERT_EQ(IMG_OK, ImgModifyColors(&gray, 1 << 8 | 2));
  kt::Rgb g = kt::PageToRgb(gray);
  EXPECT_EQ(255, g.at(0, 0)[0]);
  EXPECT_EQ(0, g.at(1, 0)[0]);
  ImgFreePage(&gray);
}

TEST(ModifyColors, PopularityPaletteOfThreeColours) {
  // White 6 times, red 4 times, blue twice.
  PageBitmap p = kt::MakeRgbPage(4, 3, [](uint32_t x, uint32_t y) {
    uint32_t i = y * 4 + x;
    return i < 6 ? 0xFFFFFFu : i < 10 ? 0xFF0000u : 0x0000FFu;
  });
  ASSERT_EQ(IMG_OK, ImgModifyColors(&p, 8 << 8));
  const uint8_t* pal = PagePalette(p);
  EXPECT_EQ((Bgr{248, 248, 248}), (Bgr{pal[0], pal[1], pal[2]}));
  EXPECT_EQ((Bgr{0, 0, 248}), (Bgr{pal[3], pal[4], pal[5]}));
  // Only three keys exist, so blue, the rarest, repeats from entry 2 to the end.
  for (int i = 2; i < 256; ++i) ASSERT_EQ((Bgr{248, 0, 0}), (Bgr{pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]})) << i;
  EXPECT_EQ(0, Index(p, 0, 0));
  EXPECT_EQ(1, Index(p, 2, 1));
  EXPECT_EQ(255, Index(p, 3, 2));  // the third colour's key took the last entry
  ImgFreePage(&p);
}

TEST(ModifyColors, OneBitTargetsBeyondTheRunWidthAreRefused) {
  // An 8-bit page 40000 pixels wide has no 1-bit form (runs hold 32767).
  PageBitmap p = kt::MakeIndexedPage(40000, 1, 8, RandomPalette(4), [](uint32_t x, uint32_t) { return uint8_t(x); });
  // The refusal must leave the page as it was, still 8 bits deep and still the caller's to free.
  EXPECT_EQ(IMG_BAD_HEADER, ImgModifyColors(&p, 1 << 8));
  EXPECT_EQ(8u, p.BitsPerPixel);
  ImgFreePage(&p);
}

}  // namespace
