// Fax containers (BitFax, WinFax, FaxIt, QL2): loaded, saved again in each, reloaded.
#include "resave_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadAndResave(fuzz::WriteInput(data, size), {FT_BITFAX, FT_FAXIT, FT_QL2, FT_WINFAX});
  return 0;
}
