/*
 * Resamples or crops a 4, 8 or 24-bit page by copying whole pixels, without blending. The old page
 * is detached, a table of source columns is worked out once, and each new row picks its pixels
 * through it. Consecutive rows with the same source row are duplicated.
 */
#include "resample.h"

#include <algorithm>
#include <cstring>

#include "entry.h"

namespace img {

void ResampleColourPage(Ctx& c, uint32_t newWidth, uint32_t newHeight, uint32_t x0, uint32_t y0, uint32_t fx,
                        uint32_t fy) {
  if (fx == 0 || fy == 0) Fail(IMG_BAD_HEADER);
  const uint32_t bpp = c.page.BitsPerPixel;
  PageBitmap old = BeginNewPage(c, newWidth, newHeight, bpp);
  // Sharing the pointer keeps the entry protocol from freeing the palette, on success and on
  // failure alike.
  c.page.PaletteOrLines = old.PaletteOrLines;
  // Columns and rows the source covers; the rest of the new page stays 0.
  const uint32_t cols = static_cast<uint32_t>(
      std::min<uint64_t>((uint64_t{old.Width - std::min(x0, old.Width)} * 256) / fx, newWidth));
  const uint32_t rows = static_cast<uint32_t>(
      std::min<uint64_t>((uint64_t{old.Height - std::min(y0, old.Height)} * 256) / fy, newHeight));
  // The source column of every new column, from a running sum.
  WorkArea table(size_t{std::max(cols, 1u)} * sizeof(uint32_t));
  uint32_t* srcCol = table.as<uint32_t>();
  uint64_t sum = 0;
  // With x0 = 0, fx = 128 gives columns 0, 0, 1, 1 and fx = 384 gives 0, 1, 3, 4.
  for (uint32_t k = 0; k < cols; ++k, sum += fx) srcCol[k] = x0 + static_cast<uint32_t>(sum >> 8);
  AllocPixels(c);
  const size_t oldStride = RowStrideFor(old.Width, bpp), newStride = c.rowStride;
  uint64_t rowSum = 0;
  // Matches no source row, so row 0 never copies from in front of the buffer.
  uint32_t prevSrc = ~0u;
  for (uint32_t r = 0; r < rows; ++r, rowSum += fy) {
    const uint32_t sy = y0 + static_cast<uint32_t>(rowSum >> 8);
    uint8_t* dst = c.page.Bits + r * newStride;
    if (sy == prevSrc) {  // enlarging: the row repeats
      std::memcpy(dst, dst - newStride, newStride);
      continue;
    }
    prevSrc = sy;
    const uint8_t* src = old.Bits + sy * oldStride;
    switch (bpp) {
      case 8:
        for (uint32_t k = 0; k < cols; ++k) dst[k] = src[srcCol[k]];
        break;
      case 24:
        for (uint32_t k = 0; k < cols; ++k) std::memcpy(dst + 3 * k, src + 3 * size_t{srcCol[k]}, 3);
        break;
      default:  // 4 bits, left pixel in the high nibble
        for (uint32_t k = 0; k < cols; ++k) {
          uint32_t x = srcCol[k];
          uint8_t v = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
          // The OR needs a zeroed byte: k = 0 fills its high nibble, k = 1 its low one.
          dst[k / 2] |= static_cast<uint8_t>(k % 2 ? v : v << 4);
        }
    }
  }
}

}  // namespace img
