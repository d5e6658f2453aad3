/*
 * Turns a page and a view record into pixels by checking the pair, working out the row stride and
 * handing over to one of four renderers. Pages deeper than 1 bit take the colour path; 1-bit pages
 * split by contrast, then by zoom. The stride used for the check and the drawing comes from the
 * same helpers that callers use to size their bitmap.
 */
#include "render.h"

#include <algorithm>
#include <memory>
#include <new>

#include "core/context.h"
#include "core/memory.h"
#include "render1.h"
#include "views.h"

// Indexed by gray level, not by brightness: three white pixels of four give level 7 (0xC0) and two
// give level 8 (0x80).
const uint8_t kGrayViewPalette[16][3] = {
    {0x00, 0x00, 0x00}, {}, {}, {}, {0x44, 0x44, 0x44}, {}, {}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {}, {}, {}, {}, {}, {}, {0xFF, 0xFF, 0xFF},
};

// Rounds rows up to four bytes, so 9 pixels at 4 bits take 8. The 64-bit sums and the cap keep a
// huge width from wrapping to a small stride that would pass the kMaxStride check.
uint32_t DisplayStride(uint32_t width, uint32_t bpp) {
  uint64_t w = width;
  switch (bpp) {
    case 1: return static_cast<uint32_t>(std::min<uint64_t>((w + 31) / 32 * 4, 0xFFFFFFFCu));
    case 4: return static_cast<uint32_t>(std::min<uint64_t>(((w + 7) / 2) & ~uint64_t{3}, 0xFFFFFFFCu));
    case 8: return static_cast<uint32_t>(std::min<uint64_t>((w + 3) & ~uint64_t{3}, 0xFFFFFFFCu));
    default: return static_cast<uint32_t>(std::min<uint64_t>((3 * w + 3) & ~uint64_t{3}, 0xFFFFFFFCu));
  }
}

uint32_t DisplayDepth(uint32_t pageBitsPerPixel, uint32_t contrast) {
  return pageBitsPerPixel == 1 && contrast == 4 ? 4 : pageBitsPerPixel;
}

// Takes the view's depth, so a scale-to-gray view needs 4 here, not the page's 1.
size_t BitmapStorageSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  return (size_t{height} + 1) * DisplayStride(width, bitsPerPixel) + 4;
}

namespace {

constexpr uint32_t kMaxStride = 65532;  // row strides are 16-bit
constexpr uint32_t kGrayLineBuffer = 4096;

bool Renderable(const PageBitmap& p, const ViewRecord& v) {
  if (!v.DestBits || v.Zoom == 0 || v.ScrollX < 0 || v.ScrollY < 0) return false;
  if (img::CheckPageSize(p.Width, p.Height, p.BitsPerPixel) != IMG_OK) return false;
  if (p.BitsPerPixel == 1 ? !p.PaletteOrLines : !p.Bits) return false;  // lines, or pixel rows
  // Contrast later indexes kContrastLineMask, after 4 has been sent to RenderGray.
  if (p.BitsPerPixel == 1 && v.Contrast > 4) return false;
  return DisplayStride(v.DestWidth, DisplayDepth(p.BitsPerPixel, v.Contrast)) <= kMaxStride;
}

ImgResult RenderGray(const PageBitmap& page, const ViewRecord& view, uint32_t stride) {
  // Two virtual lines of twice the view width, one stride apart.
  alignas(8) uint8_t local[kGrayLineBuffer + 16];
  std::unique_ptr<uint8_t[]> wide;
  uint8_t* lines = local;
  // A width of 4096 gives a stride of 2048 and just fits the local buffer; 4097 gives 2052 and
  // goes to the heap.
  if (2 * size_t{stride} > kGrayLineBuffer) {
    wide.reset(new (std::nothrow) uint8_t[2 * size_t{stride}]);
    if (!wide) return IMG_NO_MEMORY;
    lines = wide.get();
  }
  // RenderOneBitGray works out the stride again from DestWidth, so its formula must match the
  // 4-bit case of DisplayStride.
  img::RenderOneBitGray(page, static_cast<uint32_t>(view.ScrollX), static_cast<uint32_t>(view.ScrollY), view.Zoom,
                        view.DestBits, view.DestWidth, view.DestHeight, lines);
  return IMG_OK;
}

}  // namespace

ImgResult ImgRenderView(PageBitmap* pageIn, ViewRecord* viewIn) {
  if (!pageIn || !viewIn) return IMG_BAD_HEADER;
  const PageBitmap page = *pageIn;
  const ViewRecord view = *viewIn;
  if (!Renderable(page, view)) return IMG_BAD_HEADER;
  const uint32_t stride = DisplayStride(view.DestWidth, DisplayDepth(page.BitsPerPixel, view.Contrast));
  if (page.BitsPerPixel != 1) {
    img::RenderColourView(page, view, stride);
    return IMG_OK;
  }
  if (view.Contrast == 4) return RenderGray(page, view, stride);
  if (view.Zoom == 256) {
    img::RenderOneBitActualSize(page, view, stride);
  } else {
    img::RenderOneBitScaled(page, static_cast<uint32_t>(view.ScrollX), static_cast<uint32_t>(view.ScrollY),
                            view.Zoom, view.Zoom, img::kContrastLineMask[view.Contrast], view.DestBits,
                            view.DestWidth, view.DestHeight, stride);
  }
  return IMG_OK;
}
