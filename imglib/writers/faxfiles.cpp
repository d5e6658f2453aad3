// Fax container writers: a short fixed header, then the page as T.4
// one-dimensional data (an EOL before every line, RTC at the end) with the
// bit order of every byte mirrored.
#include "../core/cursor.h"
#include "../core/io.h"
#include "faxmirrored.h"
#include "writers.h"

namespace img {

namespace {

// "BIT  FAX", one page, width 1728, the page record's length (patched at
// the end) and offset 32, then the four bytes 49 49 2A 00.
constexpr uint8_t kBitFaxHeader[32] = {'B', 'I', 'T', ' ', ' ', 'F', 'A', 'X', 0, 1,  0,    0,    0,    0, 0, 0,
                                       0xC0, 0x06, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0, 0x49, 0x49, 0x2A, 0};
constexpr uint64_t kBitFaxLengthAt = 20;
constexpr uint8_t kFaxItHeader[8] = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x08};
// "QLIIFAX ", one page, the offset of its data (40) and 131072, which stands
// for the end of the page's data whatever its length.
constexpr uint8_t kQl2Header[40] = {'Q', 'L', 'I', 'I', 'F', 'A', 'X', ' ', 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 2, 0};
constexpr char kWinFaxName[] = "WINFAX";
constexpr size_t kWinFaxHeader = 80;

}  // namespace

void SaveBitFax(Ctx& c) {
  PutBytes(c, kBitFaxHeader, sizeof kBitFaxHeader);
  FlushOutput(c);
  uint64_t count = WriteFaxG3Mirrored(c);
  uint8_t length[4];
  StoreLe32(length, static_cast<uint32_t>(count));
  SeekFile(c, kBitFaxLengthAt, 0);
  WriteChunk(c, length, sizeof length);
}

void SaveFaxIt(Ctx& c) {
  PutBytes(c, kFaxItHeader, sizeof kFaxItHeader);
  FlushOutput(c);
  WriteFaxG3Mirrored(c);
}

void SaveQl2(Ctx& c) {
  PutBytes(c, kQl2Header, sizeof kQl2Header);
  FlushOutput(c);
  WriteFaxG3Mirrored(c);
}

void SaveWinFax(Ctx& c) {
  uint8_t header[kWinFaxHeader] = {};
  for (size_t i = 0; i + 1 < sizeof kWinFaxName; ++i) header[i] = static_cast<uint8_t>(kWinFaxName[i]);
  PutBytes(c, header, sizeof header);
  FlushOutput(c);
  WriteFaxG3Mirrored(c);
}

}  // namespace img
