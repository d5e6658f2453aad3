// Fax container files: BitFax, WinFax, FaxIt and QL2. Each holds pages of
// T.4 one-dimensional data with an EOL before every line, 1728 pixels wide,
// least significant bit first; they differ only in how a page is found.
#include <algorithm>

#include "../core/cursor.h"
#include "../core/filetypes.h"
#include "../core/io.h"
#include "../core/memory.h"
#include "faxdecode.h"
#include "readers.h"

namespace img {

namespace {

constexpr uint32_t kMaxFaxLines = 8000;

// Where one page's data lies.
struct FaxData {
  uint64_t offset;
  uint64_t length;
  unsigned bitOffset;
};

uint32_t Le32At(Ctx& c, uint64_t at) {
  uint8_t b[4];
  ReadExactAt(c, at, b, 4, IMG_BAD_HEADER);
  return Le32(b);
}

// BitFax: a 16-byte directory entry per page from byte 20, read from the file
// for every page the header counts (not only the six of the first 128 bytes).
FaxData LocateBitFax(Ctx& c) {
  uint64_t entry = 20 + 16 * uint64_t(c.file.CurrentPage - 1);
  return {Le32At(c, entry + 4), Le32At(c, entry), 0};
}

// WinFax: the data begins at byte 80, after a preamble of 0xFF bytes and of
// the 1 bits (least significant first) of the first byte that is not 0xFF.
FaxData LocateWinFax(Ctx& c) {
  uint8_t head[81 + 176 + 1] = {};
  ReadAt(c, 0, head, sizeof head);
  uint64_t start = 80;
  unsigned bit = 0;
  if (head[80] != 0) {
    start = 81;
    while (start < 81 + 176 && head[start] == 0xFF) ++start;
    bit = static_cast<unsigned>(__builtin_ctz(~uint32_t{head[start]}));
    if (bit == 8) {
      ++start;
      bit = 0;
    }
  }
  return {start, c.fileSize > start + 6 ? c.fileSize - start - 6 : 0, bit};
}

FaxData LocateFaxIt(Ctx& c) { return {8, c.fileSize > 8 ? c.fileSize - 8 : 0, 0}; }

// QL2: a table of page offsets at byte 32, page p running from entry p - 1 to
// entry p, read from the file for every page.
FaxData LocateQl2(Ctx& c) {
  uint64_t entry = 32 + 4 * uint64_t(c.file.CurrentPage - 1);
  uint32_t start = Le32At(c, entry);
  uint32_t end = Le32At(c, entry + 4);
  if (end < start) Fail(IMG_BAD_HEADER);
  uint64_t length = end - start;
  // NOTE: writers store a fixed 131072 for the end of the only page, which a
  // dense page outgrows; the last page runs on to the end of the file and
  // ends with its return to control.
  if (c.file.CurrentPage == c.file.PageCount && c.fileSize > start) length = c.fileSize - start;
  return {start, length, 0};
}

using Locate = FaxData (*)(Ctx&);

void ReadFaxContainer(Ctx& c, Locate locate) {
  c.page.Width = kFaxWidth;
  // Lines beyond the table's 8000 are dropped; the decoder sets the height.
  c.page.Height = kMaxFaxLines;
  StartOneBitPage(c, true);
  OpenImageFile(c);
  FaxData d = locate(c);
  if (d.offset >= c.fileSize || d.length == 0) Fail(IMG_BAD_HEADER);
  c.io.bitReverseOnRead = true;  // stored least significant bit first
  FileFaxSource source(c, d.offset, d.length);
  DecodeFaxPage(c, source, d.bitOffset);
  CloseFile(c);
}

}  // namespace

void ReadBitFax(Ctx& c) { ReadFaxContainer(c, LocateBitFax); }
void ReadWinFax(Ctx& c) { ReadFaxContainer(c, LocateWinFax); }
void ReadFaxIt(Ctx& c) { ReadFaxContainer(c, LocateFaxIt); }
void ReadQl2(Ctx& c) { ReadFaxContainer(c, LocateQl2); }

}  // namespace img
