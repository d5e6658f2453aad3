// Resize to any size by nearest neighbour with 8.8 factors.
#include "entry.h"
#include "ops.h"
#include "resample.h"

namespace img {

namespace {

// f / 256 old pixels per new pixel; a new size more than 256 times the old one
// would need a factor of 0 and is refused.
uint32_t ScaleFactor(uint32_t oldSize, uint32_t newSize) {
  if (newSize == 0) Fail(IMG_BAD_HEADER);
  uint64_t f = (uint64_t{oldSize} * 256) / newSize;
  if (f == 0) Fail(IMG_BAD_HEADER);
  return static_cast<uint32_t>(f);
}

}  // namespace

}  // namespace img

ImgResult ImgResize(PageBitmap* page, uint32_t newWidth, uint32_t newHeight) {
  using namespace img;
  return RunPageOperation(page, [&](Ctx& c) {
    const uint32_t fx = ScaleFactor(c.page.Width, newWidth), fy = ScaleFactor(c.page.Height, newHeight);
    if (c.page.BitsPerPixel == 1) Fail(IMG_UNSUPPORTED_DEPTH);  // the 1-bit path comes with the scaled renderer
    ResampleColourPage(c, newWidth, newHeight, 0, 0, fx, fy);
  });
}
