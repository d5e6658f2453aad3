// 1-bit pages at 100%: each view row is one page line, runs copied as they are.
#include <algorithm>
#include <cstring>

#include "core/lines.h"
#include "rowbits.h"
#include "views.h"

namespace img {

void RenderOneBitActualSize(const PageBitmap& page, const ViewRecord& view, uint32_t stride) {
  const uint32_t x0 = static_cast<uint32_t>(view.ScrollX), y0 = static_cast<uint32_t>(view.ScrollY);
  const uint32_t rowsOut = view.DestHeight;
  std::memset(view.DestBits, 0xFF, size_t{stride} * rowsOut);
  if (y0 >= page.Height || x0 >= page.Width) return;
  const uint32_t rows = std::min(page.Height - y0, rowsOut);
  const int64_t limit = std::min(view.DestWidth, page.Width - x0);
  auto* const* table = PageLines(page);
  const ToggleWords toggles(stride);
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t* line = table[page.Height - 1 - y0 - r];
    uint8_t* row = view.DestBits + size_t{rowsOut - 1 - r} * stride;
    if (!toggles.get()) {  // no scratch memory for a very wide view: one run at a time
      RowBits bits(row, stride);
      ForEachVisibleRun(line, x0, static_cast<uint32_t>(limit), [&](uint32_t s, uint32_t e) { bits.Clear(s, e - s); });
      continue;
    }
    ToggleRow runs(toggles.get());
    const uint32_t end = FlipRunEnds(line, x0, static_cast<uint32_t>(limit), SamePixel(), runs);
    if (end > 0) runs.ApplyTo(row, stride, end);
  }
}

}  // namespace img
