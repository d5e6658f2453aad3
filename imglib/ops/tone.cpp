// Brighten, darken and gray: palette entries of indexed pages, pixel bytes of
// 24-bit pages. A 1-bit page has no palette (its word 5 is the line table),
// so both leave it alone.
#include <algorithm>

#include "entry.h"
#include "ops.h"

namespace img {

namespace {

// Calls f(b, g, r) for every colour in scope: the first 2^bits palette
// entries, or every pixel of a 24-bit page (row padding untouched).
template <typename F>
void ForEachColour(PageBitmap& p, F&& f) {
  if (p.BitsPerPixel == 4 || p.BitsPerPixel == 8) {
    uint8_t* pal = PagePalette(p);
    for (uint32_t i = 0; i < (1u << p.BitsPerPixel); ++i) f(pal + 3 * i);
  } else if (p.BitsPerPixel == 24) {
    const size_t stride = RowStrideFor(p.Width, 24);
    for (uint32_t y = 0; y < p.Height; ++y) {
      uint8_t* row = p.Bits + y * stride;
      for (uint32_t x = 0; x < p.Width; ++x) f(row + 3 * x);
    }
  }
}

}  // namespace

}  // namespace img

ImgResult ImgBrightness(PageBitmap* page, int32_t darken) {
  using namespace img;
  return RunPageOperation(page, [darken](Ctx& c) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(darken ? std::max(v - 16, 0) : std::min(v + 16, 255));
    ForEachColour(c.page, [&](uint8_t* px) {
      for (int k = 0; k < 3; ++k) px[k] = table[px[k]];
    });
  });
}

ImgResult ImgToGray(PageBitmap* page) {
  using namespace img;
  return RunPageOperation(page, [](Ctx& c) {
    ForEachColour(c.page, [](uint8_t* px) {
      uint8_t g = static_cast<uint8_t>((px[0] + 2 * px[1] + px[2]) >> 2);
      px[0] = px[1] = px[2] = g;
    });
  });
}
