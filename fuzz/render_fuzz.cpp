// Views of fuzzed pages: nine bytes of view request (zoom, scroll position,
// view size, contrast) followed by an image file. The destination is exactly
// as large as the view's rows, so any write past it is caught.
#include <memory>

#include "display/render.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint32_t zoom = 1 + (data[0] | data[1] << 8);
  const int32_t x = data[2] | data[3] << 8, y = data[4] | data[5] << 8;
  // The top bit of the contrast byte asks for a wide view (up to 9472
  // pixels): wider than the local tables of the renderers, so that their
  // allocated ones are written too.
  const uint32_t width = 1 + data[6] * (data[8] & 0x80 ? 37 : 1), height = 1 + data[7], contrast = data[8] % 5;
  FileInfo info{};
  std::string path = fuzz::WriteInput(data + 9, size - 9);
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) return 0;
  PageBitmap page{};
  if (ImgLoadPage(&info, &page) == IMG_OK) {
    const uint32_t depth = DisplayDepth(page.BitsPerPixel, contrast);
    const size_t bytes = size_t{DisplayStride(width, depth)} * height;
    std::unique_ptr<uint8_t[]> dest(new uint8_t[bytes]);
    ViewRecord view{x, y, zoom, dest.get(), width, height, contrast};
    ImgRenderView(&page, &view);
    ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
  return 0;
}
