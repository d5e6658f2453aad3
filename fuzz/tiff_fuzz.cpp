// TIFF files through detection and the loader: every page loaded and freed.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QueryAndLoadAll(fuzz::WriteInput(data, size));
  return 0;
}
