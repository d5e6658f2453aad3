// Photo CD residuals: the input's first byte is the option word, the rest
// stands at the 4base Huffman table position of an image pack whose base
// image is blank, so that tables, row headers and codes are all fuzzed.
#include <fcntl.h>
#include <unistd.h>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::string path = fuzz::WriteInput(nullptr, 0);
  int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  static const char kSignature[] = "PCD_IPI";
  constexpr off_t kTables = 0xC2000;
  if (pwrite(fd, kSignature, 7, 2048) != 7 || ftruncate(fd, kTables) != 0 ||
      pwrite(fd, data + 1, size - 1, kTables) != static_cast<ssize_t>(size - 1))
    std::abort();
  close(fd);
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) return 0;
  PageBitmap page{};
  page.Width = data[0];
  const ImgResult r = ImgLoadPage(&info, &page);
  fuzz::CheckDescription(info, r, page, data[0]);
  if (r == IMG_OK) ImgFreePage(&page);
  ImgFreePageTable(&info);
  return 0;
}
