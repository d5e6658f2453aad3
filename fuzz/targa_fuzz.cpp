// Targa: any input gets a header the Targa probe takes (and no stronger
// probe does), so every run reaches the reader.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kTypes[] = {1, 2, 3, 9, 10, 11};
  static const uint8_t kDepths[] = {4, 8, 16, 24, 32};
  std::vector<uint8_t> file(data, data + size);
  if (file.size() < 18) file.resize(18);
  if (file[0] == 0x0A || file[0] == 0x5A) ++file[0];  // not PCX, not a page segment
  file[1] %= 2;
  // Headers that are already acceptable stay as they are (the seeds).
  if (!std::memchr(kTypes, file[2], sizeof kTypes)) file[2] = kTypes[file[2] % 6];
  std::memset(&file[8], 0, 4);
  if (!std::memchr(kDepths, file[16], sizeof kDepths)) file[16] = kDepths[file[16] % 5];
  if (file.size() > 81 && file[80] == 0x00 && file[81] == 0x28) file[81] = 0;  // not WinFax
  fuzz::QueryAndLoadAll(fuzz::WriteInput(file.data(), file.size()), 1);
  return 0;
}
