// The GIF form of the LZW decoder over arbitrary code streams.
#include "lzw_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t rootBits = size ? 2 + (data[0] >> 6) * 2 : 8;  // 2, 4, 6 or 8
  fuzz::RunLzw(data, size, rootBits, img::LzwDecodeGif);
  return 0;
}
