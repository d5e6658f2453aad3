// Random views of random pages: every one must match the reference models
// and stay inside its destination (the sanitizer build runs this too).
#include <gtest/gtest.h>

#include "display/render.h"
#include "display/render1.h"
#include "render_reference.h"
#include "testkit.h"

namespace {

// Pages run from 1 x 1 to 180 x 120. The callbacks depend on the coordinates and on values
// captured by copy, so a page is fixed by the draws made here.
PageBitmap RandomPage(kt::Lcg& rng, uint32_t bpp) {
  uint32_t w = 1 + rng.Next() % 180, h = 1 + rng.Next() % 120;
  uint32_t seed = rng.Next();
  if (bpp == 1) {
    uint32_t density = rng.Next() % 100;
    return kt::MakeOneBitPage(w, h, [=](uint32_t x, uint32_t y) {
      uint32_t v = (x * 2654435761u) ^ (y * 2246822519u) ^ seed;
      v ^= v >> 15;
      v *= 0x2c1b3c6du;
      v ^= v >> 12;
      // The hash blackens about density percent of the pixels; the second term adds solid blocks 9
      // wide and 5 high, roughly one in eleven, so long runs occur beside noise.
      return (v % 100) < density || ((x / 9 + y / 5 + seed) % 11 == 0);
    });
  }
  if (bpp == 24) return kt::MakeRgbPage(w, h, [=](uint32_t x, uint32_t y) { return (x * 7919u + y * 104729u) ^ seed; });
  std::vector<uint8_t> pal(768, 0);
  return kt::MakeIndexedPage(w, h, bpp, pal, [=](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(((x * 31u) ^ (y * 57u) ^ seed) & ((1u << bpp) - 1));
  });
}

// One draw serves both choices: its remainder by 3 picks the list about a third of the time, and
// the bits above the low eight pick the value, 1 to 3000 otherwise. Zoom 0, which the renderer
// refuses, cannot come up.
uint32_t RandomZoom(kt::Lcg& rng) {
  static const uint32_t special[] = {1, 2, 3, 32, 127, 128, 255, 256, 257, 511, 512, 513, 1024, 1126, 4096, 65536};
  uint32_t r = rng.Next();
  if (r % 3 == 0) return special[(r >> 8) % (sizeof special / sizeof *special)];
  return 1 + (r >> 8) % 3000;
}

TEST(RenderSweep, RandomViewsMatchTheModels) {
  kt::Lcg rng(20240611);
  for (int iter = 0; iter < 1500; ++iter) {
    const uint32_t bpp = std::array<uint32_t, 4>{1, 4, 8, 24}[rng.Next() % 4];
    PageBitmap page = RandomPage(rng, bpp);
    const uint32_t zoom = RandomZoom(rng);
    // Scroll positions reach Width + 7, so some views start past the page. The remainder is taken
    // unsigned, before the cast, and cannot turn negative.
    const int32_t x = static_cast<int32_t>(rng.Next() % (page.Width + 8));
    const int32_t y = static_cast<int32_t>(rng.Next() % (page.Height + 8));
    const uint32_t w = rng.Next() % 260, h = rng.Next() % 200;
    const uint32_t contrast = rng.Next() % 5;
    SCOPED_TRACE(testing::Message() << "iteration " << iter << ": " << bpp << "-bit " << page.Width << "x"
                                    << page.Height << " zoom " << zoom << " at " << x << "," << y << " view " << w
                                    << "x" << h << " contrast " << contrast);
    rt::ViewResult r = rt::RenderView(page, x, y, zoom, w, h, contrast, static_cast<uint8_t>(rng.Next()));
    ASSERT_EQ(r.result, IMG_OK);
    rt::Grid want;
    if (bpp != 1) {
      // Past the page a colour view keeps its old contents, so the model needs r.before.
      want = rt::ColourModel(page, x, y, zoom, r.before);
    } else if (contrast == 4) {
      want = rt::GrayModel(rt::BlackOf(page), x, y, zoom, r.before);
    } else {
      const uint8_t mask = img::kContrastLineMask[contrast];
      if (zoom == 256) {
        // 100%: the page region itself.
        rt::Grid black = rt::BlackOf(page);
        want = rt::Grid(w, h, 1);
        for (uint32_t yy = 0; yy < h && y + yy < page.Height; ++yy)
          for (uint32_t xx = 0; xx < w && x + xx < page.Width; ++xx) want.at(xx, yy) = 1 - black.at(x + xx, y + yy);
      } else {
        want = rt::ScaledModel(rt::BlackOf(page), x, y, zoom, zoom, mask, w, h);
        // The model marks black as 1, while view bits mark white as 1.
        for (auto& v : want.v) v = 1 - v;
      }
    }
    ASSERT_EQ("", rt::GridDiff(r.after, want));
    ImgFreePage(&page);
  }
}

}  // namespace
