// IOCA image objects compressed with T.6 (0x82) or IBM MMR (0x01), one page
// per Begin Page field of the document.
#include "ioca.h"

#include "../core/io.h"
#include "../core/memory.h"
#include "readers.h"

namespace img {

namespace {
constexpr int kCompressionT6 = 0x82;
constexpr int kCompressionIbmMmr = 0x01;
}  // namespace

void ReadIoca(Ctx& c) {
  OpenImageFile(c);
  const uint32_t* pages = static_cast<const uint32_t*>(c.file.PageTable);
  IocaPage page = ParseIocaPage(c, pages[c.file.CurrentPage - 1]);
  if (!page.haveDescriptor || page.data.empty() || page.compression < 0) Fail(IMG_BAD_HEADER);
  // Detection saw only the first page's compression.
  if (page.compression != kCompressionT6 && page.compression != kCompressionIbmMmr)
    Fail(IMG_UNSUPPORTED_COMPRESSION);
  c.page.Width = page.width;
  c.page.Height = page.height;
  StartOneBitPage(c, true);
  IocaStream stream(c, page);
  DecodeMmrImage(c, stream);
  CloseFile(c);
}

}  // namespace img
