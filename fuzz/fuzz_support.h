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

// Writes the input to a private temporary file and returns its path.
inline std::string WriteInput(const uint8_t* data, size_t size) {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/kvfuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    path = name;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// Query, then load (and free) every page up to a bound.
inline void QueryAndLoadAll(const std::string& path, int maxPages = 8) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) return;
  for (int p = 1; p <= info.PageCount && p <= maxPages; ++p) {
    info.CurrentPage = p;
    PageBitmap page{};
    if (ImgLoadPage(&info, &page) == IMG_OK) ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
}

}  // namespace fuzz
