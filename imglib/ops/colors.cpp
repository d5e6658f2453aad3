// Change of colour depth: the choice of conversion and the conversions that
// raise the depth. Every conversion builds the new page completely before the
// old memory goes, so a failure leaves the page as it was.
#include "colors.h"

#include <cstring>

#include "colortables.h"
#include "core/lines.h"
#include "entry.h"
#include "ops.h"

namespace img {

namespace {

// White pixels become 15 (the fixed palette's white) or FF FF FF, black 0.
void RaiseFromOneBit(Ctx& c, uint32_t bpp) {
  PageBitmap old = BeginNewPage(c, c.page.Width, c.page.Height, bpp);
  if (bpp != 24) {
    AllocPalette(c);
    FillFixedPalette16(PagePalette(c.page));
  }
  AllocPixels(c);
  const uint32_t width = c.page.Width;
  uint8_t** lines = PageLines(old);
  for (uint32_t y = 0; y < old.Height; ++y) {
    const uint8_t* line = lines[old.Height - 1 - y];
    uint8_t* dst = c.page.Bits + y * c.rowStride;
    ExpandRunLine(line, c.lineBuffer, width);
    for (uint32_t x = 0; x < width; ++x) {
      const bool white = (c.lineBuffer[x / 8] >> (7 - x % 8)) & 1;
      if (!white) continue;  // the new buffer is zero-filled: black
      switch (bpp) {
        case 4: dst[x / 2] |= x % 2 ? 0x0F : 0xF0; break;
        case 8: dst[x] = 15; break;
        default: std::memset(dst + 3 * x, 0xFF, 3);
      }
    }
  }
}

// Each 4-bit byte gives two bytes, high nibble first; the palette stays.
void UnpackFourToEight(Ctx& c) {
  PageBitmap old = BeginNewPage(c, c.page.Width, c.page.Height, 8);
  c.page.PaletteOrLines = old.PaletteOrLines;
  AllocPixels(c);
  const size_t oldStride = RowStrideFor(old.Width, 4);
  for (uint32_t y = 0; y < old.Height; ++y) {
    const uint8_t* src = old.Bits + y * oldStride;
    uint8_t* dst = c.page.Bits + y * c.rowStride;
    for (uint32_t x = 0; x < old.Width; ++x) dst[x] = (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
  }
}

// Each index becomes its palette entry; the page has no palette afterwards.
void ExpandThroughPalette(Ctx& c) {
  PageBitmap old = BeginNewPage(c, c.page.Width, c.page.Height, 24);
  AllocPixels(c);
  const uint8_t* pal = PagePalette(old);
  const size_t oldStride = RowStrideFor(old.Width, old.BitsPerPixel);
  for (uint32_t y = 0; y < old.Height; ++y) {
    const uint8_t* src = old.Bits + y * oldStride;
    uint8_t* dst = c.page.Bits + y * c.rowStride;
    for (uint32_t x = 0; x < old.Width; ++x) {
      uint32_t i = old.BitsPerPixel == 8 ? src[x] : (src[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F;
      std::memcpy(dst + 3 * x, pal + 3 * i, 3);
    }
  }
}

}  // namespace

}  // namespace img

ImgResult ImgModifyColors(PageBitmap* page, uint32_t request) {
  using namespace img;
  const uint32_t target = request >> 8;
  const uint32_t op = request & 0xFF;
  const ColourMethod method = op == 0 ? ColourMethod::kBest : op == 1 ? ColourMethod::kDither : ColourMethod::kDiffusion;
  return RunPageOperation(page, [&](Ctx& c) {
    // Pairs outside the conversion table (the page's own depth among them) are refused.
    constexpr auto kPair = [](uint32_t from, uint32_t to) { return from << 16 | to; };
    const uint32_t to = c.page.BitsPerPixel == 8 && target > 8 ? 24 : target;
    switch (kPair(c.page.BitsPerPixel, to)) {
      case kPair(1, 4): RaiseFromOneBit(c, 4); break;
      case kPair(1, 8): RaiseFromOneBit(c, 8); break;
      case kPair(1, 24): RaiseFromOneBit(c, 24); break;
      case kPair(4, 8): UnpackFourToEight(c); break;
      case kPair(4, 24):
      case kPair(8, 24): ExpandThroughPalette(c); break;
      case kPair(4, 1):
      case kPair(8, 1):
      case kPair(24, 1): ReduceToOneBit(c, method); break;
      case kPair(8, 4):
      case kPair(24, 4): ReduceToFourBits(c, method); break;
      case kPair(24, 8): ReduceToEightBits(c, method); break;
      default: Fail(IMG_UNSUPPORTED_DEPTH);
    }
  });
}
