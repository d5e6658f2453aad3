// PCX and DCX: any input is made to look like one of them, so every run
// reaches the reader (DCX inputs keep their signature, all others get the
// PCX one).
#include <cstring>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  if (file.size() < 4) file.resize(4);
  static const uint8_t kDcx[4] = {0xB1, 0x68, 0xDE, 0x3A};
  if (std::memcmp(file.data(), kDcx, 4) != 0) {
    file[0] = 0x0A;
    file[1] %= 6;
    file[2] = 1;
  }
  fuzz::QueryAndLoadAll(fuzz::WriteInput(file.data(), file.size()), 4);
  return 0;
}
