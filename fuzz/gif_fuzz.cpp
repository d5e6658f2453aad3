// Any bytes after a GIF signature, loaded as a GIF file.
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  // Inputs that lost their signature still reach the GIF reader.
  if (size < 4 || std::memcmp(data, "GIF8", 4) != 0) {
    static const uint8_t kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
    file.insert(file.begin(), kSignature, kSignature + sizeof kSignature);
  }
  fuzz::QueryAndLoadAll(fuzz::WriteInput(file.data(), file.size()), 1);
  return 0;
}
