// FLIC: any input gets a header the FLIC probe takes (the size field equal
// to the input's size, an FLI/FLC magic), so every run reaches the reader.
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (file.size() < 16) file.resize(16);
  const uint32_t n = static_cast<uint32_t>(file.size());
  for (int i = 0; i < 4; ++i) file[i] = static_cast<uint8_t>(n >> (8 * i));
  if (file[5] != 0xAF || (file[4] & 0xFC) != 0x10) {
    file[4] = 0x12;
    file[5] = 0xAF;
  }
  fuzz::QueryAndLoadAll(fuzz::WriteInput(file.data(), file.size()), 6);
  return 0;
}
