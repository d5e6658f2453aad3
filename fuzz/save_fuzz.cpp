// Any image file, loaded and then saved in every writable type that takes
// its depth; each saved file is loaded back. The first byte of the input
// chooses which page operation, if any, comes before the saves, so that the
// writers also see pages the readers never build (odd widths after a crop or
// a rotation, reduced colours).
#include <cstring>

#include "core/filetypes.h"
#include "fuzz_support.h"
#include "ops/ops.h"

namespace {

void Transform(PageBitmap& page, uint8_t op) {
  switch (op % 8) {
    case 1: ImgRotate90(&page); break;
    case 2: {
      if (page.Width < 3 || page.Height < 3) break;
      ViewRecord v{1, 1, 256, nullptr, page.Width - 2 - op % 2, page.Height - 2, 0};
      ImgCrop(&page, &v);
      break;
    }
    case 3: ImgModifyColors(&page, 4u << 8 | 1); break;
    case 4: ImgModifyColors(&page, 1u << 8 | 2); break;
    case 5: ImgToGray(&page); break;
    case 6: ImgScaleToFax(&page); break;
    default: break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string path = fuzz::WriteInput(data + 1, size - 1);
  static const std::string out = path + ".out";
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) return 0;
  info.CurrentPage = 1;
  PageBitmap page{};
  if (ImgLoadPage(&info, &page) == IMG_OK) {
    // Huge pages are only loaded: writing them all would spend the run's
    // time on one input. Scale to fax makes a small colour page one of them.
    auto small = [&] { return uint64_t{page.Width} * page.Height * page.BitsPerPixel <= (uint64_t{1} << 24); };
    if (small()) {
      Transform(page, data[0]);
      for (int32_t type = 0; type < kSaveTypeCount && small(); ++type) {
        if (!SaveDepthAllowed(type, page.BitsPerPixel)) continue;
        if (ImgSavePage(out.c_str(), &page, type) == IMG_OK) fuzz::QueryAndLoadAll(out, 2);
      }
    }
    ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
  unlink(out.c_str());
  return 0;
}
