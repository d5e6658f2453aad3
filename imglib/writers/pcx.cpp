// PCX writer, and DCX as a one-page container around the same PCX image.
#include <algorithm>
#include <cstring>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "writers.h"

namespace img {

namespace {

constexpr uint8_t kDcxPrefix[12] = {0xB1, 0x68, 0xDE, 0x3A, 0x0C, 0, 0, 0, 0, 0, 0, 0};

// Puts one run; a count byte holds at most 63, and a single byte that looks
// like a count byte (0xC0 and up) needs a count of 1 in front.
inline uint8_t* PutPcxRun(uint8_t* o, uint8_t v, uint32_t n) {
  if (n == 1) {
    if (v >= 0xC0) *o++ = 0xC1;
    *o++ = v;
    return o;
  }
  for (; n >= 64; n -= 63) {
    *o++ = 0xFF;
    *o++ = v;
  }
  *o++ = static_cast<uint8_t>(0xC0 + n);
  *o++ = v;
  return o;
}

// Codes `count` bytes taken `step` apart; runs end with the row (or plane).
void PcxRleRow(Ctx& c, const uint8_t* src, uint32_t count, uint32_t step) {
  const uint8_t* end = src + size_t{count} * step;
  while (src < end) {
    uint8_t v = *src;
    const uint8_t* q = src + step;
    while (q < end && *q == v) q += step;
    uint32_t n = static_cast<uint32_t>((q - src) / step);
    // A run of up to 65532 bytes puts at most 2082 bytes: the room between
    // the mark and the buffer end.
    FlushIfPastMark(c);
    c.outPos = static_cast<size_t>(PutPcxRun(OutPtr(c), v, n) - c.io.start);
    src = q;
  }
}

void PutHeader(Ctx& c) {
  const PageBitmap& p = c.page;
  uint8_t h[128] = {};
  const bool rgb = p.BitsPerPixel == 24;
  h[0] = 0x0A;
  h[1] = 5;
  h[2] = 1;
  h[3] = static_cast<uint8_t>(rgb ? 8 : p.BitsPerPixel);
  StoreLe16(h + 8, p.Width - 1);
  StoreLe16(h + 10, p.Height - 1);
  StoreLe16(h + 12, std::min<uint32_t>(p.XResolution, 0xFFFF));
  StoreLe16(h + 14, std::min<uint32_t>(p.YResolution, 0xFFFF));
  if (p.BitsPerPixel == 1) {
    std::memset(h + 19, 0xFF, 3);
  } else if (p.BitsPerPixel == 4) {
    SwapRedBlue(PagePalette(p), 16, h + 16);
  }
  h[65] = rgb ? 3 : 1;
  StoreLe16(h + 66, rgb ? p.Width : RowBytesFor(p.Width, p.BitsPerPixel));
  PutBytes(c, h, sizeof h);
}

void PutRows(Ctx& c) {
  const PageBitmap& p = c.page;
  if (p.BitsPerPixel == 1) {
    const uint32_t bytes = (p.Width + 7) / 8;
    uint8_t** lines = PageLines(p);
    for (uint32_t i = p.Height; i-- > 0;) {
      ExpandRunLine(lines[i], c.lineBuffer, p.Width);
      PcxRleRow(c, c.lineBuffer, bytes, 1);
    }
    return;
  }
  ComputeRowSizes(c);
  for (uint32_t y = 0; y < p.Height; ++y) {
    const uint8_t* row = p.Bits + size_t{y} * c.rowStride;
    if (p.BitsPerPixel == 24) {
      PcxRleRow(c, row + 2, p.Width, 3);  // red plane
      PcxRleRow(c, row + 1, p.Width, 3);  // green
      PcxRleRow(c, row, p.Width, 3);      // blue
    } else {
      PcxRleRow(c, row, c.rowBytes, 1);
    }
  }
}

}  // namespace

void SavePcx(Ctx& c) {
  // The header's window is 16-bit: y max = Height - 1.
  if (c.page.Height > 0xFFFF || c.page.Width > 0xFFFF) Fail(IMG_BAD_HEADER);
  if (c.saveType == FT_DCX) PutBytes(c, kDcxPrefix, sizeof kDcxPrefix);
  PutHeader(c);
  PutRows(c);
  if (c.page.BitsPerPixel == 8) {
    PutByte(c, 0x0C);
    uint8_t rgb[768];
    SwapRedBlue(PagePalette(c.page), 256, rgb);
    PutBytes(c, rgb, sizeof rgb);
  }
  FlushOutput(c);
}

}  // namespace img
