// 1-bit pages enlarged by a whole factor (200%, 400%, 800%) in the plain
// contrast modes. Each page pixel is `factor` view pixels, so a view row is
// the page line drawn at its own scale with every bit widened: drawing at
// view scale would flip and sweep `factor` times as many bits, and the white
// fill of each row is written only where nothing else is.
#include <algorithm>
#include <cstring>

#include "core/lines.h"
#include "render1.h"
#include "rowbits.h"
#include "widen.h"

namespace img {

namespace {

template <uint32_t F>
void WidenedRows(uint8_t* const* table, uint32_t h, uint32_t scrollX, uint32_t scrollY, uint32_t limit, bool drawn,
                 uint8_t* dest, uint32_t destHeight, size_t stride, uint32_t rows, uint64_t* toggles, uint8_t* bits) {
  // Page bytes whose F widened bytes lie wholly inside the row; the one after
  // them may be cut by the row's end.
  const size_t whole = stride / F;
  for (uint32_t r = 0; r < rows; r += F) {
    uint8_t* const first = dest + size_t{destHeight - 1 - r} * stride;
    ToggleRow runs(toggles);
    uint32_t end = 0;
    if (drawn) {
      end = FlipRunEnds(table[h - 1 - scrollY - r / F], scrollX, limit, SamePixel(), runs);
    }
    size_t done = 0;  // bytes of the row written
    if (end > 0) {
      const size_t used = (end + 7) / 8;  // page bytes holding black
      std::memset(bits, 0xFF, size_t{end / 64 + 1} * 8);
      runs.ApplyTo(bits, size_t{end / 64 + 1} * 8, end);
      const size_t n = std::min(used, whole);
      WidenBytes<F>(bits, n, first);
      done = n * F;
      if (n < used && done < stride) {
        std::memcpy(first + done, kSpread<F>[bits[n]].data(), stride - done);
        done = stride;
      }
    }
    std::memset(first + done, 0xFF, stride - done);
    CopyRowDown(first, stride, std::min(F, rows - r));
  }
}

}  // namespace

bool RenderOneBitWhole(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoom, uint8_t lineMask,
                       uint8_t* dest, uint32_t destWidth, uint32_t destHeight, size_t stride) {
  if (zoom == 0 || 256 % zoom != 0) return false;
  const uint32_t factor = 256 / zoom;
  if (factor != 2 && factor != 4 && factor != 8) return false;
  const uint32_t w = page.Width, h = page.Height;
  uint32_t rows = 0;
  if (scrollX < w && scrollY < h && w <= kMaxOneBitWidth) {
    const uint32_t limit = std::min(destWidth / factor, w - scrollX);
    rows = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{h - scrollY} * factor, destHeight));
    const ToggleWords toggles(stride);
    alignas(8) uint8_t bits[kMaxOneBitWidth / 8 + 16];
    if (!toggles.get()) return false;
    const bool drawn = (lineMask & 0x80) != 0;
    auto* const* table = PageLines(page);
    switch (factor) {
      case 2: WidenedRows<2>(table, h, scrollX, scrollY, limit, drawn, dest, destHeight, stride, rows, toggles.get(), bits); break;
      case 4: WidenedRows<4>(table, h, scrollX, scrollY, limit, drawn, dest, destHeight, stride, rows, toggles.get(), bits); break;
      default: WidenedRows<8>(table, h, scrollX, scrollY, limit, drawn, dest, destHeight, stride, rows, toggles.get(), bits); break;
    }
  }
  std::memset(dest, 0xFF, size_t{destHeight - rows} * stride);  // the rows below the page
  return true;
}

}  // namespace img
