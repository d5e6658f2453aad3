// Resize to any size by nearest neighbour with 8.8 factors. 1-bit pages go
// through the scaled renderer of the view, black over white, so a page looks
// the same resized as it does zoomed.
#include "core/lines.h"
#include "display/render1.h"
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

// The whole page is rendered into one bitmap (bottom row first) with every
// line drawn (mask 0xFF) and the exact line step, then encoded line by line.
void ResizeOneBit(Ctx& c, uint32_t w, uint32_t h, uint32_t fx, uint32_t fy) {
  const PageBitmap old = c.page;
  ValidatePageSize(w, h, 1);
  const size_t stride = ((size_t{w} + 31) / 8) & 0xFFFC;
  if (uint64_t{stride} * h > kMaxPixelBytes) Fail(IMG_NO_MEMORY);
  WorkArea bitmap(stride * h);
  RenderOneBitScaled(old, 0, 0, fx, fy, 0xFF, bitmap.data(), w, h, stride, LineStep::kExact);
  BeginNewPage(c, w, h, 1);
  StartOneBitPage(c, false);
  for (uint32_t k = 0; k < h; ++k) AppendPackedRow(c, bitmap.data() + k * stride);
}

}  // namespace

}  // namespace img

ImgResult ImgResize(PageBitmap* page, uint32_t newWidth, uint32_t newHeight) {
  using namespace img;
  return RunPageOperation(page, [&](Ctx& c) {
    const uint32_t fx = ScaleFactor(c.page.Width, newWidth), fy = ScaleFactor(c.page.Height, newHeight);
    if (c.page.BitsPerPixel == 1) {
      ResizeOneBit(c, newWidth, newHeight, fx, fy);
    } else {
      ResampleColourPage(c, newWidth, newHeight, 0, 0, fx, fy);
    }
  });
}
