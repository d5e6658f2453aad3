// GIF writer: one GIF87a image with a global colour table, no extensions.
#include <cstring>
#include <memory>

#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "lzwencode.h"
#include "writers.h"

namespace img {

namespace {

constexpr uint32_t kMaxGifSide = 0xFFFF;

// The eight pixel values (0 or 1) of a packed byte, the top bit first.
struct BitSpread {
  uint64_t v[256];
  constexpr BitSpread() : v() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i)
        if (b & (0x80 >> i)) v[b] |= uint64_t{1} << (8 * i);
  }
};
constexpr BitSpread kBitSpread;

void PutHeader(Ctx& c, uint32_t bits) {
  const PageBitmap& p = c.page;
  PutBytes(c, "GIF87a", 6);
  Put16LE(c, p.Width);
  Put16LE(c, p.Height);
  PutByte(c, static_cast<uint8_t>(0x80 + (bits - 1)));  // global table of 2^bits entries
  PutByte(c, 0);                                        // background colour
  PutByte(c, 0);                                        // aspect ratio
  if (bits == 1) {
    static constexpr uint8_t kBlackWhite[6] = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    PutBytes(c, kBlackWhite, sizeof kBlackWhite);
  } else {
    uint8_t rgb[768];
    SwapRedBlue(PagePalette(p), 1u << bits, rgb);
    PutBytes(c, rgb, 3u << bits);
  }
  PutByte(c, 0x2C);
  Put16LE(c, 0);
  Put16LE(c, 0);
  Put16LE(c, p.Width);
  Put16LE(c, p.Height);
  PutByte(c, static_cast<uint8_t>(bits - 1));
  PutByte(c, static_cast<uint8_t>(bits == 1 ? 2 : bits));  // minimum code size
  FlushOutput(c);
}

}  // namespace

void SaveGif(Ctx& c) {
  const PageBitmap& p = c.page;
  if (p.Width > kMaxGifSide || p.Height > kMaxGifSide) Fail(IMG_BAD_HEADER);
  const uint32_t bits = p.BitsPerPixel;
  PutHeader(c, bits);

  LzwEncoder lzw(c, LzwForm::kGif);
  std::unique_ptr<uint8_t, void (*)(void*)> rowBuf(static_cast<uint8_t*>(AllocBlock(p.Width + 8)), FreeBlock);
  if (!rowBuf) Fail(IMG_NO_MEMORY);
  uint8_t* values = rowBuf.get();
  const uint32_t stride = RowStrideFor(p.Width, bits);
  lzw.Start(bits == 1 ? 3 : bits + 1, bits == 1 ? 1 : -1);  // 1: white
  for (uint32_t y = 0; y < p.Height; ++y) {
    const uint8_t* row;
    if (bits == 8) {
      row = p.Bits + size_t{y} * stride;
    } else if (bits == 4) {
      const uint8_t* src = p.Bits + size_t{y} * stride;
      for (uint32_t x = 0; x < p.Width; x += 2) {
        values[x] = src[x / 2] >> 4;
        values[x + 1] = src[x / 2] & 0x0F;  // the row buffer has room for the odd nibble
      }
      row = values;
    } else {
      // 1 = white = colour table entry 1.
      uint32_t rowBytes = (p.Width + 7) / 8;
      std::memset(c.lineBuffer, 0xFF, rowBytes + 4);
      ExpandRunLine(PageLines(p)[p.Height - 1 - y], c.lineBuffer, p.Width);
      for (uint32_t b = 0; b < rowBytes; ++b) std::memcpy(values + 8 * b, &kBitSpread.v[c.lineBuffer[b]], 8);
      row = values;
    }
    lzw.AddBytes(row, p.Width);
  }
  lzw.Finish();
  PutByte(c, 0x00);  // block terminator
  PutByte(c, 0x3B);  // trailer
  FlushOutput(c);
}

}  // namespace img
