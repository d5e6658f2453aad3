// Rotation by a quarter turn clockwise: new pixel (x', y') is old pixel
// (y', H - 1 - x'), so the old left column read upward becomes the new top row.
#include <algorithm>
#include <cstring>

#include "core/lines.h"
#include "entry.h"
#include "ops.h"

namespace img {

namespace {

constexpr size_t kBandBytes = 65536;

// Where the walk of one old line stopped at the end of a band: the byte
// offset of the (white, black) pair that reaches into the next band, and the
// column at which that pair starts.
struct LineCursor {
  uint32_t offset = 0;
  uint32_t column = 0;
};

// 1-bit pages are built in bands of new lines: each pass walks every old line
// and clears, for its black runs inside the band's old columns, the bit of
// that line in the work rows; the work rows are then encoded as run lines.
// Besides the new page only the 64 KB band and one cursor per old line are
// held. NOTE: the cursors let each pass resume every line where the last one
// stopped instead of walking it from its start again, which would make tall,
// busy pages (many narrow bands of many runs) quadratic.
void RotateOneBit(Ctx& c) {
  WorkArea band(kBandBytes);
  const uint32_t oldW = c.page.Width, oldH = c.page.Height;
  PageBitmap old = BeginNewPage(c, oldH, oldW, 1);  // -6 when the old height exceeds a 1-bit width
  uint8_t** oldLines = PageLines(old);
  // Rows of whole 16-bit words, as the packed-row encoder reads them.
  const uint32_t stride = ((oldH + 15) / 8) & ~1u;
  const uint32_t bandLines = static_cast<uint32_t>(kBandBytes / stride);
  WorkArea cursorArea(size_t{oldH} * sizeof(LineCursor));
  LineCursor* cursors = cursorArea.as<LineCursor>();
  StartOneBitPage(c, true);
  uint8_t* work = band.data();
  for (uint32_t c0 = 0; c0 < oldW; c0 += bandLines) {
    std::memset(work, 0xFF, kBandBytes);
    const uint32_t c1 = std::min(oldW, c0 + bandLines);
    for (uint32_t y = 0; y < oldH; ++y) {
      const uint8_t* line = oldLines[y];
      LineCursor& at = cursors[y];
      const uint8_t* r = line + at.offset;
      uint32_t pos = at.column;
      uint8_t* cell = work + y / 8;
      const uint8_t keep = static_cast<uint8_t>(~(0x80u >> (y % 8)));
      for (;;) {
        const uint8_t* pair = r;
        const uint32_t pairColumn = pos;
        pos += GetRun(r);
        uint32_t end = pos;
        if (*r != 0 && pos < c1) end = pos + GetRun(r);
        for (uint32_t col = std::max(pos, c0); col < std::min(end, c1); ++col) cell[size_t{col - c0} * stride] &= keep;
        // A line ends at a black run of 0; the pair that reaches past the band is taken up again by the next one.
        if (end == pos || end > c1 || pos >= c1) {
          at.offset = static_cast<uint32_t>(pair - line);
          at.column = pairColumn;
          break;
        }
        pos = end;
      }
    }
    for (uint32_t k = 0; k < c1 - c0; ++k) {
      std::memcpy(c.lineBuffer, work + size_t{k} * stride, stride);
      AppendPackedLine(c);
    }
  }
}

void RotateColour(Ctx& c) {
  const uint32_t oldW = c.page.Width, oldH = c.page.Height, bpp = c.page.BitsPerPixel;
  PageBitmap old = BeginNewPage(c, oldH, oldW, bpp);
  c.page.PaletteOrLines = old.PaletteOrLines;
  AllocPixels(c);
  const size_t oldStride = RowStrideFor(oldW, bpp), newStride = c.rowStride;
  for (uint32_t i = 0; i < oldH; ++i) {
    const uint8_t* src = old.Bits + i * oldStride;
    const uint32_t col = oldH - 1 - i;
    uint8_t* dst = c.page.Bits + col * bpp / 8;
    switch (bpp) {
      case 8:
        for (uint32_t x = 0; x < oldW; ++x) dst[x * newStride] = src[x];
        break;
      case 24:
        for (uint32_t x = 0; x < oldW; ++x) std::memcpy(dst + x * newStride, src + 3 * x, 3);
        break;
      default: {  // 4 bits: high nibble for even columns
        const int shift = col % 2 ? 0 : 4;
        for (uint32_t x = 0; x < oldW; ++x) {
          uint8_t v = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
          dst[x * newStride] |= static_cast<uint8_t>(v << shift);
        }
      }
    }
  }
}

}  // namespace

}  // namespace img

ImgResult ImgRotate90(PageBitmap* page) {
  using namespace img;
  return RunPageOperation(page, [](Ctx& c) {
    if (c.page.BitsPerPixel == 1) {
      RotateOneBit(c);
    } else {
      RotateColour(c);
    }
  });
}
