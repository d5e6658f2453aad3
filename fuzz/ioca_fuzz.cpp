// IOCA documents and page segments: loaded, saved again as both, reloaded.
#include "resave_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::LoadAndResave(fuzz::WriteInput(data, size), {FT_IOCA_G4, FT_PSEG});
  return 0;
}
