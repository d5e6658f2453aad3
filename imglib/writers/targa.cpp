// Targa writers, uncompressed and run-length encoded: 1-bit pages as 8-bit
// grey (255 white, 0 black), 8-bit pages colour-mapped, 24-bit pages true
// colour; rows top row first.
#include <algorithm>
#include <cstring>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "writers.h"

namespace img {

namespace {

// Room for the largest packet: a header byte and 128 three-byte pixels.
constexpr size_t kMaxPacket = 1 + 128 * 3;
static_assert(kRefillMark + kMaxPacket <= kIoBufferSize);

inline void MakeRoom(Ctx& c) { FlushIfPastMark(c); }

inline void PutRunPacket(Ctx& c, uint32_t n, const uint8_t* px, uint32_t pb) {
  MakeRoom(c);
  uint8_t* o = OutPtr(c);
  *o++ = static_cast<uint8_t>(0x80 + (n - 1));
  std::memcpy(o, px, pb);
  c.outPos += 1 + pb;
}

inline void PutRawPacket(Ctx& c, uint32_t n, const uint8_t* px, uint32_t pb) {
  MakeRoom(c);
  uint8_t* o = OutPtr(c);
  *o++ = static_cast<uint8_t>(n - 1);
  std::memcpy(o, px, size_t{n} * pb);
  c.outPos += 1 + size_t{n} * pb;
}

// The packets of one row of `count` pixels of `pb` bytes: runs of two or more
// equal pixels as run packets (at most 128 each), the stretches between them
// as raw packets; a single pixel left at the end is a raw packet of one.
void TargaRleRow(Ctx& c, const uint8_t* row, uint32_t count, uint32_t pb) {
  auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(row + a * pb, row + b * pb, pb) == 0; };
  uint32_t i = 0;
  for (;;) {
    if (count - i >= 2) {
      uint32_t r = 1;
      while (i + r < count && same(i, i + r)) ++r;
      if (r >= 2) {
        for (; r >= 128; r -= 128, i += 128) PutRunPacket(c, 128, row + i * pb, pb);
        if (r > 0) {
          PutRunPacket(c, r, row + i * pb, pb);
          i += r;
        }
      }
    }
    uint32_t rem = count - i;
    if (rem == 0) return;
    if (rem == 1) {
      PutRawPacket(c, 1, row + i * pb, pb);
      return;
    }
    // Pixels before the first pair of equal neighbours; without such a pair
    // the last pixel is left for a packet of its own.
    uint32_t k = 0;
    while (i + k + 1 < count && !same(i + k, i + k + 1)) ++k;
    if (i + k + 1 >= count) k = rem - 1;
    for (; k >= 128; k -= 128, i += 128) PutRawPacket(c, 128, row + i * pb, pb);
    if (k > 0) {
      PutRawPacket(c, k, row + i * pb, pb);
      i += k;
    }
    rem = count - i;
    if (rem == 0) return;
    if (rem == 1) {
      PutRawPacket(c, 1, row + i * pb, pb);
      return;
    }
  }
}

// Calls f(isWhite, length) for the runs of a 1-bit line, clipped to the
// width, and a closing white run for pixels the line does not cover.
template <typename F>
void ForEachRun(const uint8_t* line, uint32_t width, F&& f) {
  uint32_t pos = 0;
  for (;;) {
    uint32_t white = std::min(GetRun(line), width - pos);
    if (white) f(true, white);
    pos += white;
    if (pos >= width || *line == 0) break;  // a black run of 0 ends the line
    uint32_t black = std::min(GetRun(line), width - pos);
    if (black) f(false, black);
    pos += black;
    if (pos >= width) break;
  }
  if (pos < width) f(true, width - pos);
}

void PutOneBitRow(Ctx& c, const uint8_t* line, uint32_t width, bool rle) {
  if (!rle) {
    if (c.outPos + width > kIoBufferSize) FlushOutput(c);
    ForEachRun(line, width, [&](bool white, uint32_t n) {
      std::memset(OutPtr(c), white ? 0xFF : 0x00, n);
      c.outPos += n;
    });
    return;
  }
  ForEachRun(line, width, [&](bool white, uint32_t n) {
    const uint8_t v = white ? 0xFF : 0x00;
    for (; n >= 128; n -= 128) PutRunPacket(c, 128, &v, 1);
    if (n > 0) PutRunPacket(c, n, &v, 1);
  });
}

void SaveTargaFile(Ctx& c, bool rle) {
  const PageBitmap& p = c.page;
  if (p.Width > 0xFFFF || p.Height > 0xFFFF) Fail(IMG_BAD_HEADER);  // 16-bit fields
  const uint32_t depth = p.BitsPerPixel;
  uint8_t h[18] = {};
  h[1] = depth == 8 ? 1 : 0;
  static constexpr uint8_t kType[2][3] = {{3, 1, 2}, {11, 9, 10}};
  h[2] = kType[rle][depth == 1 ? 0 : depth == 8 ? 1 : 2];
  if (depth == 8) {
    h[5] = 0;  // 256 entries
    h[6] = 1;
    h[7] = 24;
  }
  StoreLe16(h + 12, p.Width);
  StoreLe16(h + 14, p.Height);
  h[16] = depth == 24 ? 24 : 8;
  h[17] = 0x20;
  PutBytes(c, h, sizeof h);
  if (depth == 8) PutBytes(c, PagePalette(p), 768);

  if (depth == 1) {
    uint8_t** lines = PageLines(p);
    for (uint32_t i = p.Height; i-- > 0;) {
      PutOneBitRow(c, lines[i], p.Width, rle);
      FlushIfPastMark(c);
    }
  } else if (!rle && RowBytesFor(p.Width, depth) >= kDirectRowBytes) {
    ComputeRowSizes(c);
    WriteRows(c, p.Bits, c.rowStride, c.rowBytes, p.Height);
    return;
  } else {
    ComputeRowSizes(c);
    const uint32_t pb = depth / 8;
    for (uint32_t y = 0; y < p.Height; ++y) {
      const uint8_t* row = p.Bits + size_t{y} * c.rowStride;
      if (rle) {
        TargaRleRow(c, row, p.Width, pb);
      } else {
        if (c.outPos + c.rowBytes > kIoBufferSize) FlushOutput(c);
        std::memcpy(OutPtr(c), row, c.rowBytes);
        c.outPos += c.rowBytes;
      }
      FlushIfPastMark(c);
    }
  }
  FlushOutput(c);
}

}  // namespace

void SaveTarga(Ctx& c) { SaveTargaFile(c, false); }
void SaveTargaRle(Ctx& c) { SaveTargaFile(c, true); }

}  // namespace img
