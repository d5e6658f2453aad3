// The TIFF file layout shared by the TIFF writers: one little-endian image of
// one strip right after a fixed header (1-bit: 198 bytes; 4 and 8-bit: 198
// bytes and the colour map; RGB: 192 bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

// Writes the strip's bytes through the output buffer (PutByte, PutBytes,
// FlushOutput, ... or WriteChunk with c.outCount kept up to date) and leaves
// nothing unwritten; c.outCount counts the strip's bytes on return.
using TiffStripWriter = void (*)(Ctx& c);

// Writes the header of the working page for `compression` (TIFF values 1, 2,
// 3, 4, 5, 32773), then the strip, then writes the header again with
// StripByteCounts = c.outCount when that differs from the uncompressed size
// the header was first written with.
void WriteTiffFile(Ctx& c, uint32_t compression, TiffStripWriter strip);

// The rows of the working page as a TIFF strip holds them, top row first:
// 1-bit rows of (Width + 7) / 8 bytes with 1 = white, 4 and 8-bit rows of
// RowBytes, RGB rows of 3 x Width bytes red, green, blue. The page itself is
// never changed.
class TiffRows {
 public:
  explicit TiffRows(Ctx& c);
  ~TiffRows();
  TiffRows(const TiffRows&) = delete;
  TiffRows& operator=(const TiffRows&) = delete;
  uint32_t Bytes() const { return bytes_; }
  // Row y (0 = top); valid until the next call.
  const uint8_t* Row(uint32_t y);

 private:
  Ctx& c_;
  uint32_t bytes_;
  uint8_t* scratch_ = nullptr;
};

// Appends the PackBits code of one row of n >= 1 bytes to the output buffer.
void PackBitsRow(Ctx& c, const uint8_t* row, size_t n);

}  // namespace img
