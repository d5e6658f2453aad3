/*
 * Expands run-coded lines straight into a white-filled output buffer, flushing only between rows.
 */
#include "packed_rows.h"

#include <cstring>

#include "../core/io.h"
#include "../core/lines.h"

namespace img {

void PutPackedRows(Ctx& c, size_t rowBytes, bool bottomLineFirst) {
  const PageBitmap& p = c.page;
  uint8_t** lines = PageLines(p);
  // Filling starts at outPos, so bytes already queued before it survive.
  std::memset(OutPtr(c), 0xFF, kIoBufferSize - c.outPos);
  for (uint32_t k = 0; k < p.Height; ++k) {
    if (c.outPos + rowBytes > c.io.refillMark) {
      FlushOutput(c);
      std::memset(c.io.start, 0xFF, kIoBufferSize);
    }
    // Index 0 is the bottom line, so top-first output counts down from Height - 1.
    ExpandRunLine(lines[bottomLineFirst ? k : p.Height - 1 - k], OutPtr(c), p.Width);
    c.outPos += rowBytes;
  }
  FlushOutput(c);
}

}  // namespace img
