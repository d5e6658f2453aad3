// The TIFF form of the LZW decoder over arbitrary code streams.
#include "lzw_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::RunLzw(data, size, 8, img::LzwDecodeTiff);
  return 0;
}
