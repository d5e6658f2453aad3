// Page operations in process: a quarter turn of a 1728 x 2200 fax page,
// scale to fax of a 3456-wide page and error diffusion of a 4000 x 3000 photo
// to 1 bit. The whole-process comparisons with ImageMagick are in
// ops_vs_magick.sh.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/context.h"
#include "core/lines.h"
#include "core/memory.h"
#include "ops/ops.h"

namespace {

// Each step can be undone (a shift-xor or an odd multiplier), so different inputs give different
// results. There is no state, so the test pages are identical from run to run.
uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  return v ^ (v >> 16);
}

// Text-like strokes: lines of 24-pixel glyphs with vertical and horizontal bars.
PageBitmap FaxPage(uint32_t w, uint32_t h) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.XResolution = 204;
  c.page.YResolution = 196;
  img::StartOneBitPage(c, true);
  std::vector<uint8_t> row((w + 7) / 8 + 8);
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0xFF);
    // Text lines are 40 rows apart, with ink only in rows 8 to 32 of each. Row 100 is row 20 of
    // band 2; a row outside that range skips the pixel loop and stays white.
    const uint32_t band = y / 40, in = y % 40;
    for (uint32_t x = 0; in >= 8 && in <= 32 && x < w; ++x) {
      // One hash per 24-pixel cell and band, so all rows of a glyph agree on its shape.
      const uint32_t s = Hash(band * 7919 + x / 24), gx = x % 24;
      // About one cell in eight stays blank, like a word gap.
      if ((s & 7) == 0) continue;
      // A bar three columns wide starting at column 4 to 9: an offset of 2 gives columns 6, 7 and
      // 8.
      const bool vert = gx >= 4 + (s >> 3) % 6 && gx < 7 + (s >> 3) % 6;
      const bool horiz = in >= 10 + (s >> 7) % 18 && in < 13 + (s >> 7) % 18 && gx > 2 && gx < 20;
      // The leftmost pixel is the top bit and black is 0, so x = 10 clears 0x20 in byte 1.
      if (vert || horiz) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
    img::AppendPackedRow(c, row.data());
  }
  return c.page;
}

// Copies the page header but clears both data pointers, so that the copy gets storage of its own
// and can be freed apart from the source.
PageBitmap CopyOneBit(const PageBitmap& p) {
  img::Ctx c;
  c.page = p;
  c.page.PaletteOrLines = nullptr;
  c.page.Bits = nullptr;
  img::StartOneBitPage(c, false);
  for (uint32_t i = 0; i < p.Height; ++i) img::AppendRunLine(c, PageLines(p)[i]);
  return c.page;
}

// A smooth photo-like gradient with some noise.
PageBitmap PhotoPage(uint32_t w, uint32_t h) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.BitsPerPixel = 24;
  img::AllocPixels(c);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* r = c.page.Bits + size_t{y} * c.rowStride;
    for (uint32_t x = 0; x < w; ++x) {
      // Noise of 0 to 31, the same for all three channels. The sum wraps at 256: 254 + 31 is
      // stored as 29.
      const uint32_t n = Hash(y * w + x) & 31;
      r[3 * x] = static_cast<uint8_t>((x * 255 / w + n) & 0xFF);
      r[3 * x + 1] = static_cast<uint8_t>((y * 255 / h + n) & 0xFF);
      r[3 * x + 2] = static_cast<uint8_t>(((x + y) * 127 / (w + h) + n) & 0xFF);
    }
  }
  return c.page;
}

// The page is turned in place, so its sides swap with each iteration and the time averages both
// orientations.
void BM_Rotate90Fax(benchmark::State& state) {
  PageBitmap page = FaxPage(1728, 2200);
  for (auto _ : state) {
    if (ImgRotate90(&page) != IMG_OK) state.SkipWithError("rotate failed");
  }
  ImgFreePage(&page);
}
BENCHMARK(BM_Rotate90Fax)->Unit(benchmark::kMillisecond);

// A tall dithered page: 2000 columns in 118 narrow bands of a 30000-line
// height, about 1000 runs a line.
void BM_Rotate90TallDithered(benchmark::State& state) {
  img::Ctx c;
  c.page.Width = 2000;
  c.page.Height = 30000;
  img::StartOneBitPage(c, true);
  for (uint32_t y = 0; y < c.page.Height; ++y) {
    // 250 bytes make 2000 pixels. The 0x11 sets the last bit of every half byte, so no run of
    // zeros is longer than three pixels.
    for (uint32_t b = 0; b < 250; ++b) c.lineBuffer[b] = static_cast<uint8_t>(Hash(y * 250 + b) | 0x11);
    img::AppendPackedLine(c);
  }
  PageBitmap page = c.page;
  for (auto _ : state) {
    if (ImgRotate90(&page) != IMG_OK) state.SkipWithError("rotate failed");
  }
  ImgFreePage(&page);
}
BENCHMARK(BM_Rotate90TallDithered)->Unit(benchmark::kMillisecond);

void BM_ScaleToFax3456(benchmark::State& state) {
  const PageBitmap source = FaxPage(3456, 4400);
  for (auto _ : state) {
    state.PauseTiming();
    // Scaling changes the page itself, so each iteration needs a fresh copy, made and freed with
    // the clock stopped.
    PageBitmap page = CopyOneBit(source);
    state.ResumeTiming();
    if (ImgScaleToFax(&page) != IMG_OK) state.SkipWithError("scale failed");
    state.PauseTiming();
    ImgFreePage(&page);
    state.ResumeTiming();
  }
  // ImgFreePage needs a page it may modify; this copy of the header points to the same data.
  PageBitmap s = source;
  ImgFreePage(&s);
}
BENCHMARK(BM_ScaleToFax3456)->Unit(benchmark::kMillisecond);

void BM_DiffusePhotoToOneBit(benchmark::State& state) {
  const PageBitmap source = PhotoPage(4000, 3000);
  // Includes four bytes beyond the rows. The copy below reads them from the source as well, so
  // AllocPixels must provide at least that much.
  const size_t bytes = size_t{img::RowStrideFor(4000, 24)} * 3000 + 4;
  for (auto _ : state) {
    state.PauseTiming();
    PageBitmap page = source;
    page.Bits = static_cast<uint8_t*>(img::AllocBlock(bytes));
    std::memcpy(page.Bits, source.Bits, bytes);
    state.ResumeTiming();
    if (ImgModifyColors(&page, 1 << 8 | 2) != IMG_OK) state.SkipWithError("diffusion failed");
    state.PauseTiming();
    ImgFreePage(&page);
    state.ResumeTiming();
  }
  PageBitmap s = source;
  ImgFreePage(&s);
}
BENCHMARK(BM_DiffusePhotoToOneBit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
