// IOCA image objects in MO:DCA documents: the structured fields of one page
// (IBM MO:DCA and IOCA references), located without reading the image data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "../core/context.h"
#include "faxdecode.h"

namespace img {

// One piece of compressed data inside an Image Picture Data field.
struct IocaSegment {
  uint64_t offset;
  uint32_t length;
};

struct IocaPage {
  uint32_t width = 0, height = 0;
  bool haveDescriptor = false;
  int compression = -1;  // Image Encoding parameter; -1 when none was found
  bool lsbFirst = false;  // bit order of the data
  std::vector<IocaSegment> data;
};

// Walks the fields of the page whose Begin Page field is at `pageStart`.
IocaPage ParseIocaPage(Ctx& c, uint64_t pageStart);

// The image data of a page as one stream for the decoder, the pieces of all
// its Image Picture Data fields joined, bit order made most significant bit
// first; handed out through the I/O buffer 64 KB at a time.
class IocaStream final : public FaxSource {
 public:
  IocaStream(Ctx& c, const IocaPage& page) : c_(c), page_(page) {}
  // Copies up to n bytes of the stream; returns how many there were.
  size_t Read(uint8_t* dst, size_t n);
  bool Next(const uint8_t*& data, size_t& size) override;

 private:
  Ctx& c_;
  const IocaPage& page_;
  size_t segment_ = 0;
  uint32_t used_ = 0;  // bytes of the current segment already delivered
};

}  // namespace img
