// Fuzz inputs reach the library as files, the only way it reads images.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/imglib.h"

namespace fuzz {

// Writes the input to a private temporary file and returns its path. The
// file is rewritten in place: truncating it to zero first makes ext4 flush it
// on close, which costs more than most runs.
inline std::string WriteInput(const uint8_t* data, size_t size) {
  static std::string path;
  static int fd = -1;
  if (path.empty()) {
    char name[] = "/tmp/kvfuzz-XXXXXX";
    fd = mkstemp(name);
    if (fd < 0) std::abort();
    path = name;
    // A long campaign starts many processes: none leaves its file behind.
    std::atexit([] {
      unlink(path.c_str());
      unlink((path + ".out").c_str());
    });
  }
  if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  return path;
}

// A description must agree with the load of the same page: the same fields
// when it loads, the same refusal unless the load failed in the pixel data.
// `optionWord` is what the load's page record held in Width (Photo CD).
inline void CheckDescription(FileInfo info, ImgResult loaded, const PageBitmap& page, uint32_t optionWord = 0) {
  PageBitmap d{};
  d.Width = optionWord;
  const void* table = info.PageTable;
  const ImgResult r = ImgDescribePage(&info, &d);
  if (info.PageTable != table) ImgFreePageTable(&info);  // one its own detection made
  if (d.Bits || d.PaletteOrLines) std::abort();
  if (loaded == IMG_OK) {
    if (r != IMG_OK || d.Width != page.Width || d.Height != page.Height || d.BitsPerPixel != page.BitsPerPixel ||
        d.XResolution != page.XResolution || d.YResolution != page.YResolution)
      std::abort();
  } else if (r != loaded && !(r == IMG_OK && (loaded == IMG_BAD_DATA || loaded == IMG_NO_MEMORY))) {
    std::abort();
  }
}

// Query, then load (and free) every page up to a bound, each also described.
inline void QueryAndLoadAll(const std::string& path, int maxPages = 8) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) return;
  for (int p = 1; p <= info.PageCount && p <= maxPages; ++p) {
    info.CurrentPage = p;
    PageBitmap page{};
    const ImgResult r = ImgLoadPage(&info, &page);
    CheckDescription(info, r, page);
    if (r == IMG_OK) ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
}

}  // namespace fuzz
