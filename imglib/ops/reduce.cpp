// Colour reduction: 24 to 8, 4 or 1 bits, 8 to 4 or 1, 4 to 1, each by best
// colours, pattern dither or error diffusion. Rows are read top row first,
// each left to right.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "colors.h"
#include "colortables.h"
#include "core/lines.h"
#include "entry.h"

namespace img {

namespace {

inline uint8_t PixelIndex(const uint8_t* row, uint32_t x, uint32_t bpp) {
  return bpp == 8 ? row[x] : static_cast<uint8_t>((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
}

inline void PutNibble(uint8_t* row, uint32_t x, uint32_t v) {
  row[x / 2] |= static_cast<uint8_t>(x % 2 ? v : v << 4);
}

// Source rows as blue-green-red triples: 24-bit rows directly, indexed rows
// expanded through the palette once per row.
class BgrRows {
 public:
  explicit BgrRows(const PageBitmap& p)
      : p_(p), stride_(RowStrideFor(p.Width, p.BitsPerPixel)), buf_(p.BitsPerPixel == 24 ? 1 : size_t{p.Width} * 3) {}
  const uint8_t* Row(uint32_t y) {
    const uint8_t* src = p_.Bits + size_t{y} * stride_;
    if (p_.BitsPerPixel == 24) return src;
    const uint8_t* pal = PagePalette(p_);
    uint8_t* out = buf_.data();
    for (uint32_t x = 0; x < p_.Width; ++x) std::memcpy(out + 3 * x, pal + 3 * PixelIndex(src, x, p_.BitsPerPixel), 3);
    return out;
  }

 private:
  const PageBitmap& p_;
  size_t stride_;
  WorkArea buf_;
};

// One row of the error diffusion over N channels (7/16 right, 5/16 below,
// 3/16 below left, 1/16 below right), in exactly this integer form and order
// of updates: the value read for pixel x > 0 already holds the 1/16 that
// pixel x - 1 has just stored. err holds width + 1 entries of N channels and
// lives for the whole page. choose(v, p) picks the output for the clamped
// values v, stores its channel values in p and returns its index.
template <int N, typename Choose, typename Emit>
void DiffuseRow(int32_t* err, const uint8_t* src, uint32_t width, bool carryFromRow, Choose&& choose, Emit&& emit) {
  int32_t carry[N];
  for (int k = 0; k < N; ++k) carry[k] = carryFromRow ? err[k] : 0;
  for (uint32_t x = 0; x < width; ++x) {
    int32_t v[N], p[N];
    int32_t* here = err + size_t{x} * N;
    for (int k = 0; k < N; ++k) v[k] = std::clamp(src[size_t{x} * N + k] + carry[k] + here[k], 0, 255);
    emit(x, choose(v, p));
    for (int k = 0; k < N; ++k) {
      int32_t e = v[k] - p[k];
      int32_t q = e >> 2, s = q >> 2;  // arithmetic shifts: toward minus infinity
      carry[k] = (2 * q - s) + here[N + k];
      here[N + k] = s;
      if (x == 0) {
        here[k] = q + s;
      } else {
        here[k] += q + s;
        here[k - N] += q - s;
      }
    }
  }
}

// Index of the threshold colours: bits 4 blue, 2 green, 1 red; 8 + bits, or 0 (black).
inline uint32_t ChannelIndex(bool b, bool g, bool r) {
  uint32_t bits = (b ? 4 : 0) + (g ? 2 : 0) + (r ? 1 : 0);
  return bits ? 8 + bits : 0;
}

uint32_t ChooseFixed16(const int32_t* v, int32_t* p) {
  uint32_t i = ChannelIndex(v[0] >= 128, v[1] >= 128, v[2] >= 128);
  for (int k = 0; k < 3; ++k) p[k] = kFixedPalette16[i][k];
  return i;
}

uint32_t Choose332(const int32_t* v, int32_t* p) {
  p[0] = v[0] & 0xE0;
  p[1] = v[1] & 0xE0;
  p[2] = v[2] & 0xC0;
  return static_cast<uint32_t>((v[0] >> 5) + 8 * (v[1] >> 5) + 64 * (v[2] >> 6));
}

uint32_t ChooseBlackWhite(const int32_t* v, int32_t* p) {
  bool white = v[0] >= 128;
  p[0] = white ? 255 : 0;
  return white;
}

// Popularity palette: the 256 most frequent 15-bit colour keys (higher key
// first among equal counts); the other keys map to their nearest entry.
void BuildPopularity(const PageBitmap& old, uint8_t* pal, uint8_t* keyIndex) {
  WorkArea histogram(32768 * sizeof(uint32_t));
  uint32_t* count = histogram.as<uint32_t>();
  const size_t stride = RowStrideFor(old.Width, 24);
  for (uint32_t y = 0; y < old.Height; ++y) {
    const uint8_t* row = old.Bits + y * stride;
    for (uint32_t x = 0; x < old.Width; ++x, row += 3) ++count[(row[0] >> 3) << 10 | (row[1] >> 3) << 5 | row[2] >> 3];
  }
  std::vector<uint16_t> keys;
  for (uint32_t k = 32768; k-- > 0;)
    if (count[k]) keys.push_back(static_cast<uint16_t>(k));
  // Descending count, then descending key: what a scan from key 32767 down
  // that keeps the first maximum takes, entry after entry.
  std::stable_sort(keys.begin(), keys.end(), [&](uint16_t a, uint16_t b) { return count[a] > count[b]; });
  const size_t taken = std::min<size_t>(keys.size(), 256);
  uint8_t comp[256][3];
  for (size_t i = 0; i < 256; ++i) {
    // With fewer than 256 colours the last one fills the remaining entries
    // and its key ends up with the last index.
    uint16_t key = keys[std::min(i, taken - 1)];
    comp[i][0] = static_cast<uint8_t>(key >> 10);
    comp[i][1] = static_cast<uint8_t>((key >> 5) & 31);
    comp[i][2] = static_cast<uint8_t>(key & 31);
    keyIndex[key] = static_cast<uint8_t>(i);
  }
  for (size_t j = taken; j < keys.size(); ++j) {
    const int b = keys[j] >> 10, g = (keys[j] >> 5) & 31, r = keys[j] & 31;
    int best = 0, bestDist = 1 << 30;
    for (int i = 0; i < 256; ++i) {
      int db = b - comp[i][0], dg = g - comp[i][1], dr = r - comp[i][2];
      int d = db * db + dg * dg + dr * dr;
      if (d < bestDist) {  // lowest index among equal distances
        bestDist = d;
        best = i;
      }
    }
    keyIndex[keys[j]] = static_cast<uint8_t>(best);
  }
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) pal[3 * i + k] = static_cast<uint8_t>(comp[i][k] * 8);
}

}  // namespace

void ReduceToOneBit(Ctx& c, ColourMethod method) {
  static constexpr int kShift[] = {9, 4, 2};
  const int shift = kShift[static_cast<int>(method)];
  const uint32_t srcBpp = c.page.BitsPerPixel;
  // Palette pages: one level per palette entry.
  uint8_t level[256] = {};
  if (srcBpp != 24) {
    const uint8_t* pal = PagePalette(c.page);
    for (int i = 0; i < 256; ++i) level[i] = static_cast<uint8_t>((pal[3 * i] + 2 * pal[3 * i + 1] + pal[3 * i + 2]) >> shift);
  }
  const uint32_t width = c.page.Width;
  PageBitmap old = BeginNewPage(c, width, c.page.Height, 1);
  WorkArea levels(width);
  WorkArea errors(method == ColourMethod::kDiffusion ? (size_t{width} + 1) * sizeof(int32_t) : 1);
  StartOneBitPage(c, true);
  const size_t stride = RowStrideFor(width, srcBpp);
  uint8_t* lv = levels.data();
  uint8_t* out = c.lineBuffer;
  for (uint32_t y = 0; y < old.Height; ++y) {
    const uint8_t* src = old.Bits + y * stride;
    if (srcBpp == 24) {
      for (uint32_t x = 0; x < width; ++x, src += 3) lv[x] = static_cast<uint8_t>((src[0] + 2 * src[1] + src[2]) >> shift);
    } else {
      for (uint32_t x = 0; x < width; ++x) lv[x] = level[PixelIndex(src, x, srcBpp)];
    }
    std::memset(out, 0, (width + 7) / 8);
    auto white = [&](uint32_t x) { out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
    switch (method) {
      case ColourMethod::kBest:  // level 1: (B + 2G + R) / 4 is 128 or more
        for (uint32_t x = 0; x < width; ++x)
          if (lv[x]) white(x);
        break;
      case ColourMethod::kDither: {  // strict, and the columns run right to left
        const uint8_t* m = kDitherMatrix[y % 8];
        for (uint32_t x = 0; x < width; ++x)
          if (m[7 - x % 8] < lv[x]) white(x);
        break;
      }
      case ColourMethod::kDiffusion:
        DiffuseRow<1>(errors.as<int32_t>(), lv, width, true, ChooseBlackWhite, [&](uint32_t x, uint32_t w) {
          if (w) white(x);
        });
        break;
    }
    AppendPackedLine(c);
  }
}

void ReduceToFourBits(Ctx& c, ColourMethod method) {
  const uint32_t srcBpp = c.page.BitsPerPixel;
  // Best colours from a palette page: the nearest fixed colour of each entry.
  uint8_t nearest[256] = {};
  if (srcBpp == 8 && method == ColourMethod::kBest) {
    const uint8_t* pal = PagePalette(c.page);
    for (int i = 0; i < 256; ++i) {
      int bestDist = 1 << 30;
      for (int j = 0; j < 16; ++j) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += (pal[3 * i + k] - kFixedPalette16[j][k]) * (pal[3 * i + k] - kFixedPalette16[j][k]);
        if (d < bestDist) {
          bestDist = d;
          nearest[i] = static_cast<uint8_t>(j);
        }
      }
    }
  }
  PageBitmap old = BeginNewPage(c, c.page.Width, c.page.Height, 4);
  AllocPalette(c);
  // From 8 bits the page keeps its palette entries 16 to 255.
  if (srcBpp == 8) std::memcpy(c.page.PaletteOrLines, old.PaletteOrLines, 768);
  FillFixedPalette16(PagePalette(c.page));
  AllocPixels(c);
  const uint32_t width = c.page.Width;
  WorkArea errors(method == ColourMethod::kDiffusion ? (size_t{width} + 1) * 3 * sizeof(int32_t) : 1);
  BgrRows rows(old);
  const size_t oldStride = RowStrideFor(width, srcBpp);
  for (uint32_t y = 0; y < old.Height; ++y) {
    uint8_t* dst = c.page.Bits + y * c.rowStride;
    if (srcBpp == 8 && method == ColourMethod::kBest) {
      const uint8_t* src = old.Bits + y * oldStride;
      for (uint32_t x = 0; x < width; ++x) PutNibble(dst, x, nearest[src[x]]);
      continue;
    }
    const uint8_t* bgr = rows.Row(y);
    switch (method) {
      case ColourMethod::kBest:
        for (uint32_t x = 0; x < width; ++x, bgr += 3)
          PutNibble(dst, x, ChannelIndex(bgr[0] >= 128, bgr[1] >= 128, bgr[2] >= 128));
        break;
      case ColourMethod::kDither: {
        const uint8_t* m = kDitherMatrix[y % 8];
        for (uint32_t x = 0; x < width; ++x, bgr += 3) {
          const uint8_t t = m[x % 8];
          PutNibble(dst, x, ChannelIndex((bgr[0] >> 2) >= t, (bgr[1] >> 2) >= t, (bgr[2] >> 2) >= t));
        }
        break;
      }
      case ColourMethod::kDiffusion:
        // Through a palette every row starts with no carry; 24-bit rows carry
        // the error left at the row's start.
        DiffuseRow<3>(errors.as<int32_t>(), bgr, width, srcBpp == 24, ChooseFixed16,
                      [&](uint32_t x, uint32_t i) { PutNibble(dst, x, i); });
        break;
    }
  }
}

void ReduceToEightBits(Ctx& c, ColourMethod method) {
  PageBitmap old = BeginNewPage(c, c.page.Width, c.page.Height, 8);
  AllocPalette(c);
  uint8_t* pal = PagePalette(c.page);
  WorkArea keyIndex(method == ColourMethod::kBest ? 32768 : 1);
  if (method == ColourMethod::kBest) {
    BuildPopularity(old, pal, keyIndex.data());
  } else {
    FillPalette332(pal);
  }
  AllocPixels(c);
  const uint32_t width = c.page.Width;
  WorkArea errors(method == ColourMethod::kDiffusion ? (size_t{width} + 1) * 3 * sizeof(int32_t) : 1);
  const size_t oldStride = RowStrideFor(width, 24);
  for (uint32_t y = 0; y < old.Height; ++y) {
    const uint8_t* src = old.Bits + y * oldStride;
    uint8_t* dst = c.page.Bits + y * c.rowStride;
    switch (method) {
      case ColourMethod::kBest:
        for (uint32_t x = 0; x < width; ++x, src += 3)
          dst[x] = keyIndex.data()[(src[0] >> 3) << 10 | (src[1] >> 3) << 5 | src[2] >> 3];
        break;
      case ColourMethod::kDither: {
        const uint8_t* m = kDitherMatrix[y % 8];
        for (uint32_t x = 0; x < width; ++x, src += 3) {
          const uint8_t t = m[x % 8];
          uint32_t b = (src[0] >> 2) >= t ? src[0] >> 5 : 0;
          uint32_t g = (src[1] >> 2) >= t ? src[1] >> 5 : 0;
          uint32_t r = (src[2] >> 2) >= t ? src[2] >> 6 : 0;
          dst[x] = static_cast<uint8_t>(b | g << 3 | r << 6);
        }
        break;
      }
      case ColourMethod::kDiffusion:
        DiffuseRow<3>(errors.as<int32_t>(), src, width, true, Choose332,
                      [&](uint32_t x, uint32_t i) { dst[x] = static_cast<uint8_t>(i); });
        break;
    }
  }
}

}  // namespace img
