// A page built from the input (depth, size and pixels from its bytes), then a
// sequence of page operations chosen by the input. After every operation the
// page must still be well formed: each run line adds up to the width exactly.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/context.h"
#include "core/lines.h"
#include "core/memory.h"
#include "ops/ops.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size, pos = 0;
  uint8_t Next() { return pos < size ? data[pos++] : 0; }
  uint32_t Next16() { return Next() | uint32_t{Next()} << 8; }
};

PageBitmap MakePage(Input& in) {
  static constexpr uint32_t kDepths[] = {1, 4, 8, 24};
  img::Ctx c;
  c.page.BitsPerPixel = kDepths[in.Next() % 4];
  c.page.Width = 1 + in.Next16() % 700;
  c.page.Height = 1 + in.Next16() % 200;
  const size_t pixelsAt = in.pos + 24;  // the operations come first
  auto pixel = [&](size_t i) { return in.size > pixelsAt ? in.data[pixelsAt + i % (in.size - pixelsAt)] : uint8_t(i * 37); };
  if (c.page.BitsPerPixel == 1) {
    img::StartOneBitPage(c, true);
    const size_t rowBytes = (c.page.Width + 7) / 8;
    for (uint32_t y = 0; y < c.page.Height; ++y) {
      for (size_t b = 0; b < rowBytes; ++b) c.lineBuffer[b] = pixel(y * rowBytes + b);
      img::AppendPackedLine(c);
    }
    return c.page;
  }
  img::AllocPalette(c);
  for (size_t i = 0; i < 768; ++i) PagePalette(c.page)[i] = pixel(i * 7);
  img::AllocPixels(c);
  for (size_t i = 0; i < size_t{c.rowStride} * c.page.Height; ++i) c.page.Bits[i] = pixel(i + 768);
  return c.page;
}

void CheckPage(const PageBitmap& p) {
  if (p.BitsPerPixel != 1) return;
  for (uint32_t i = 0; i < p.Height; ++i) {
    const uint8_t* r = PageLines(p)[i];
    uint64_t pos = 0;
    for (uint32_t codes = 0;; codes += 2) {
      pos += img::GetRun(r);
      if (*r == 0 || codes > p.Width + 4) break;
      pos += img::GetRun(r);
    }
    if (pos != p.Width) std::abort();
  }
}

// A narrow colour page grows to the fax width with its aspect kept (up to 256
// times over): such pages are legitimate but would spend the run on one input.
uint64_t FaxPagePixels(const PageBitmap& p) {
  if (p.BitsPerPixel == 1) return 0;
  const uint64_t f = std::max<uint64_t>(1, uint64_t{p.Width} * 256 / 1728);
  return 1728 * (uint64_t{p.Height} * 256 / f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  img::testing::FailAllocationAfter(-1);
  Input in{data, size};
  PageBitmap page = MakePage(in);
  const int count = in.Next() % 8;
  for (int k = 0; k < count; ++k) {
    const uint8_t op = in.Next(), a = in.Next(), b = in.Next();
    // An occasional injected allocation failure must leave the page intact.
    if (op & 0x80) img::testing::FailAllocationAfter(a % 4);
    ImgResult r = IMG_OK;
    switch (op % 11) {
      case 0: r = ImgInvert(&page); break;
      case 1: r = ImgMirror(&page); break;
      case 2: r = ImgFlipVertical(&page); break;
      case 3: r = ImgRotate90(&page); break;
      case 4: r = FaxPagePixels(page) < (1u << 24) ? ImgScaleToFax(&page) : IMG_OK; break;
      case 5: r = page.Width * page.Height < 200000 ? ImgScaleDouble(&page) : IMG_OK; break;
      case 6: r = ImgResize(&page, 1 + a * 5u, 1 + b * 3u); break;
      case 7: {
        ViewRecord v{int32_t(a % page.Width), int32_t(b % page.Height), 256, nullptr, 0, 0, 0};
        v.DestWidth = 1 + (b * 7u) % (page.Width - v.ScrollX);
        v.DestHeight = 1 + (a * 5u) % (page.Height - v.ScrollY);
        r = ImgCrop(&page, &v);
        break;
      }
      case 8: r = ImgBrightness(&page, a & 1); break;
      case 9: r = ImgToGray(&page); break;
      default: {
        static constexpr uint32_t kTargets[] = {1, 4, 8, 24};
        r = ImgModifyColors(&page, kTargets[a % 4] << 8 | b % 4);
      }
    }
    img::testing::FailAllocationAfter(-1);
    (void)r;
    CheckPage(page);
  }
  ImgFreePage(&page);
  return 0;
}
