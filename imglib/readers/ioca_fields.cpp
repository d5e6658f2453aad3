// The structured-field walk of an IOCA page. Fields follow each other without
// introducer: a 2-byte length that counts the whole field, a 3-byte
// identifier starting with 0xD3, flags and a sequence number, then the data.
#include <algorithm>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "ioca.h"

namespace img {

namespace {

constexpr uint32_t kBeginPage = 0xD3A8AF;
constexpr uint32_t kEndPage = 0xD3A9AF;
constexpr uint32_t kEndImageObject = 0xD3A9FB;
constexpr uint32_t kImageDataDescriptor = 0xD3A6FB;
constexpr uint32_t kImagePictureData = 0xD3EEFB;
constexpr size_t kFieldHead = 8;

// Self-defining fields of Image Picture Data.
constexpr uint8_t kImageEncoding = 0x95;
constexpr uint8_t kLongId = 0xFE;  // FE xx: a two-byte identifier and a two-byte length
constexpr uint8_t kImageData = 0x92;

// Parses the self-defining fields of the Image Picture Data field at `at`
// (`length` bytes); true when bytes follow its image data, which makes it the
// last field of the image.
bool ParsePictureData(Ctx& c, uint64_t at, uint32_t length, IocaPage& page) {
  uint32_t p = kFieldHead;
  while (p + 2 <= length) {
    uint8_t b[4] = {};
    if (ReadAt(c, at + p, b, 4) < 2) return true;
    if (b[0] == kLongId) {
      if (p + 4 > length) return true;
      uint32_t n = Be16(b + 2);
      uint32_t dataAt = p + 4;
      if (b[1] == kImageData) {
        uint32_t take = std::min(n, length - dataAt);
        if (take) page.data.push_back({at + dataAt, take});
        return dataAt + n < length;
      }
      p = dataAt + n;
      continue;
    }
    uint32_t n = b[1];
    if (b[0] == kImageEncoding && page.data.empty()) {
      uint8_t e[3] = {};
      size_t got = ReadAt(c, at + p + 2, e, std::min<uint32_t>(n, 3));
      if (got >= 1 && p + 3 <= length) page.compression = e[0];
      // The bit order byte is there only in the longer form of the parameter.
      page.lsbFirst = n != 2 && got >= 3 && e[2] != 0;
    }
    p += 2 + n;
  }
  return false;
}

}  // namespace

IocaPage ParseIocaPage(Ctx& c, uint64_t pageStart) {
  IocaPage page;
  uint64_t at = pageStart;
  // NOTE: fields are read from the file as far as the page goes, not only
  // from a first block of it; the walk ends at the end of the image, at the
  // next page, at a byte that starts no field, or at the end of the file.
  for (;;) {
    uint8_t head[17] = {};
    size_t got = ReadAt(c, at, head, sizeof head);
    if (got < kFieldHead || head[2] != 0xD3) break;
    uint32_t length = Be16(head);
    if (length < kFieldHead) break;
    uint32_t id = Be32(head + 1) & 0xFFFFFF;
    if (id == kImageDataDescriptor && length >= 17 && got >= 17) {
      page.width = Be16(head + 13);
      page.height = Be16(head + 15);
      page.haveDescriptor = true;
    } else if (id == kImagePictureData) {
      if (ParsePictureData(c, at, length, page)) break;
    } else if (id == kEndImageObject || id == kEndPage || (id == kBeginPage && at != pageStart)) {
      break;
    }
    at += length;
  }
  return page;
}

size_t IocaStream::Read(uint8_t* dst, size_t n) {
  size_t done = 0;
  while (done < n && segment_ < page_.data.size()) {
    const IocaSegment& s = page_.data[segment_];
    size_t take = std::min<size_t>(n - done, s.length - used_);
    size_t got = ReadAt(c_, s.offset + used_, dst + done, take);
    if (page_.lsbFirst) ReverseBitOrder(dst + done, got);
    done += got;
    used_ += static_cast<uint32_t>(got);
    if (got < take || used_ == s.length) {
      // A piece cut short by the end of the file ends the stream there.
      segment_ = got < take ? page_.data.size() : segment_ + 1;
      used_ = 0;
    }
  }
  return done;
}

bool IocaStream::Next(const uint8_t*& data, size_t& size) {
  c_.io.bufferFilePos = kInvalidFilePos;  // the buffer is no window on the file now
  size = Read(c_.io.start, kIoBufferSize);
  data = c_.io.start;
  return size > 0;
}

}  // namespace img
