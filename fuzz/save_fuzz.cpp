// Any image file, loaded and then saved in every writable type that takes
// its depth; each saved file is loaded back. The first byte of the input
// chooses which page operation, if any, comes before the saves, so that the
// writers also see pages the readers never build (odd widths after a crop or
// a rotation, reduced colours).
#include <cstring>
#include <vector>

#include "core/filetypes.h"
#include "core/lines.h"
#include "core/memory.h"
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

// Every pixel's colour (blue, green, red; 1-bit pages their bits), so that
// pages of other depths or palettes compare by what they show.
std::vector<uint8_t> Colours(const PageBitmap& p) {
  std::vector<uint8_t> out;
  if (p.BitsPerPixel == 1) {
    const uint32_t rowBytes = img::RowBytesFor(p.Width, 1);
    out.resize(size_t{rowBytes} * p.Height + 16);
    for (uint32_t y = 0; y < p.Height; ++y)
      img::ExpandRunLine(PageLines(p)[p.Height - 1 - y], &out[size_t{y} * rowBytes], p.Width);
    return out;
  }
  const uint32_t stride = img::RowStrideFor(p.Width, p.BitsPerPixel);
  out.reserve(size_t{3} * p.Width * p.Height);
  for (uint32_t y = 0; y < p.Height; ++y) {
    const uint8_t* row = p.Bits + size_t{y} * stride;
    for (uint32_t x = 0; x < p.Width; ++x) {
      const uint8_t* bgr = p.BitsPerPixel == 24 ? row + 3 * x
                           : p.BitsPerPixel == 8 ? PagePalette(p) + 3 * row[x]
                                                 : PagePalette(p) + 3 * (row[x / 2] >> (x % 2 ? 0 : 4) & 15);
      out.insert(out.end(), bgr, bgr + 3);
    }
  }
  return out;
}

// TIFF LZW and GIF keep every pixel: the saved file must load back as the page.
void CheckRoundTrip(const std::string& path, const PageBitmap& saved) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) std::abort();
  info.CurrentPage = 1;
  PageBitmap back{};
  if (ImgLoadPage(&info, &back) != IMG_OK) std::abort();
  // Types that store no resolution load a narrow fax-width page as 98 dpi,
  // whose lines are then shown twice.
  std::vector<uint8_t> want = Colours(saved);
  if (back.BitsPerPixel == 1 && back.Height == 2 * saved.Height) {
    const size_t rowBytes = img::RowBytesFor(saved.Width, 1);
    std::vector<uint8_t> doubled(2 * rowBytes * saved.Height + 16);
    for (size_t y = 0; y < 2 * size_t{saved.Height}; ++y)
      std::memcpy(&doubled[y * rowBytes], &want[y / 2 * rowBytes], rowBytes);
    want.swap(doubled);
  } else if (back.Height != saved.Height) {
    std::abort();
  }
  if (back.Width != saved.Width || Colours(back) != want) std::abort();
  ImgFreePage(&back);
  ImgFreePageTable(&info);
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
        if (ImgSavePage(out.c_str(), &page, type) != IMG_OK) continue;
        fuzz::QueryAndLoadAll(out, 2);
        if (type == FT_TIFF_LZW || type == FT_GIF) CheckRoundTrip(out, page);
      }
    }
    ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
  unlink(out.c_str());
  return 0;
}
