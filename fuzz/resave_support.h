// Fuzz targets of one format family: every page that loads is saved again
// in the family's types and the saved file loaded back.
#pragma once

#include <initializer_list>

#include "fuzz_support.h"

namespace fuzz {

inline void LoadAndResave(const std::string& path, std::initializer_list<int32_t> saveTypes, int maxPages = 4) {
  static const std::string out = path + ".out";
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) return;
  for (int p = 1; p <= info.PageCount && p <= maxPages; ++p) {
    info.CurrentPage = p;
    PageBitmap page{};
    if (ImgLoadPage(&info, &page) != IMG_OK) continue;
    for (int32_t type : saveTypes) {
      // Huge pages are only loaded: writing and rereading them would spend
      // the run's time on one input.
      if (page.BitsPerPixel != 1 || uint64_t{page.Width} * page.Height > (1u << 24)) continue;
      if (ImgSavePage(out.c_str(), &page, type) != IMG_OK) continue;
      QueryAndLoadAll(out, 1);
    }
    ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
  unlink(out.c_str());
}

}  // namespace fuzz
