// Crop to a rectangle. 1-bit lines are cut run by run.
#include <algorithm>

#include "core/lines.h"
#include "entry.h"
#include "ops.h"
#include "resample.h"

namespace img {

namespace {

void CropOneBit(Ctx& c, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  PageBitmap old = BeginNewPage(c, w, h, 1);
  WorkArea area((size_t{old.Width} + 3) * 2 * sizeof(uint32_t));
  uint32_t* changes = area.as<uint32_t>();
  uint32_t* cut = changes + old.Width + 3;
  StartOneBitPage(c, true);
  uint8_t** lines = PageLines(old);
  for (uint32_t r = 0; r < h; ++r) {
    const uint32_t entry = old.Height - 1 - y0 - r;
    if (r > 0 && lines[entry] == lines[entry + 1]) {  // a shared pair is cut once and stays shared
      RepeatLastLine(c);
      continue;
    }
    size_t n = RunLineToChanges(lines[entry], old.Width, changes);
    // Changes at or before x0 decide the colour at x0: an odd count means the
    // window starts inside a black run, so the new line starts with a white run of 0.
    size_t k = 0;
    while (k < n && changes[k] <= x0) ++k;
    size_t m = 0;
    if (k % 2) cut[m++] = 0;
    for (; k < n && changes[k] - x0 < w; ++k) cut[m++] = changes[k] - x0;
    AppendChanges(c, cut, m);
  }
}

}  // namespace

}  // namespace img

ImgResult ImgCrop(PageBitmap* page, const ViewRecord* rect) {
  using namespace img;
  if (!rect) return IMG_BAD_HEADER;
  const ViewRecord r = *rect;
  return RunPageOperation(page, [&r](Ctx& c) {
    // An empty rectangle, or one that leaves the page, is refused.
    if (r.ScrollX < 0 || r.ScrollY < 0 || r.DestWidth == 0 || r.DestHeight == 0 ||
        uint64_t{uint32_t(r.ScrollX)} + r.DestWidth > c.page.Width ||
        uint64_t{uint32_t(r.ScrollY)} + r.DestHeight > c.page.Height)
      Fail(IMG_BAD_HEADER);
    const uint32_t x0 = static_cast<uint32_t>(r.ScrollX), y0 = static_cast<uint32_t>(r.ScrollY);
    if (c.page.BitsPerPixel == 1) {
      CropOneBit(c, x0, y0, r.DestWidth, r.DestHeight);
    } else {
      ResampleColourPage(c, r.DestWidth, r.DestHeight, x0, y0, 256, 256);
    }
  });
}
