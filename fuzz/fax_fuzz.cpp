// The CCITT decoders on raw data: the first two bytes choose the procedure
// and the line width, the rest is the coded data of up to 64 lines.
#include <cstdint>
#include <cstddef>

#include "core/context.h"
#include "core/memory.h"
#include "readers/faxdecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const uint32_t kWidths[] = {1, 7, 9, 64, 1727, 1728, 1729, 2592};
  const unsigned procedure = data[0] % 6;
  img::Ctx c;
  c.page.Width = kWidths[data[1] % 8];
  c.page.Height = procedure == 4 ? 300 : 64;
  try {
    img::StartOneBitPage(c, true);
    img::MemoryFaxSource src(data + 2, size - 2);
    img::FaxLines lines(c.page.Width);
    switch (procedure) {
      case 0: img::DecodeMhRows(c, src, c.page.Height); break;
      case 1: img::DecodeG3Rows(c, lines, src, c.page.Height, false); break;
      case 2: img::DecodeG3Rows(c, lines, src, c.page.Height, true); break;
      case 3: img::DecodeG4Rows(c, lines, src, c.page.Height); break;
      case 4: img::DecodeFaxPage(c, src, data[1] >> 5); break;
      default: img::DecodeMmrImage(c, src); break;
    }
  } catch (const img::Failure&) {
  }
  img::FreePageMemory(c.page);
  return 0;
}
