// IOCA writer: a MO:DCA document of one page holding one IOCA image object
// coded with T.6 (IOCA compression X'82'). The coded data goes out in Image
// Picture Data fields of about 8 KB each.
#include <algorithm>
#include <cstring>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../readers/faxdecode.h"
#include "faxencode.h"
#include "writers.h"

namespace img {

namespace {

// Begin Document, Begin Page, Begin Active Environment Group, Page Descriptor
// (14400 units per 10 inches, page 12211 x 15840 units), End Active
// Environment Group, Begin Image Object, Begin Object Environment Group,
// Object Area Descriptor and Object Area Position.
constexpr uint8_t kFixedHead[] = {
    0x00, 0x2D, 0xD3, 0xA8, 0xA8, 0x00, 0x00, 0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00,
    0x06, 0x01, 0x02, 0xB9, 0x01, 0xF4, 0x05, 0x18, 0x01, 0x0C, 0x00, 0x10, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // Begin Document
    0x00, 0x08, 0xD3, 0xA8, 0xAF, 0x00, 0x00, 0x00,        // Begin Page
    0x00, 0x08, 0xD3, 0xA8, 0xC9, 0x00, 0x00, 0x00,        // Begin Active Environment Group
    0x00, 0x17, 0xD3, 0xA6, 0xAF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x38, 0x40, 0x38, 0x40, 0x00, 0x2F, 0xB3, 0x00,
    0x3D, 0xE0, 0x00, 0x00, 0x00,                          // Page Descriptor
    0x00, 0x08, 0xD3, 0xA9, 0xC9, 0x00, 0x00, 0x00,        // End Active Environment Group
    0x00, 0x08, 0xD3, 0xA8, 0xFB, 0x00, 0x00, 0x00,        // Begin Image Object
    0x00, 0x08, 0xD3, 0xA8, 0xC7, 0x00, 0x00, 0x00,        // Begin Object Environment Group
    0x00, 0x1C, 0xD3, 0xA6, 0x6B, 0x00, 0x00, 0x00, 0x03, 0x43, 0x01, 0x08, 0x4B, 0x00, 0x00, 0x38, 0x40, 0x38,
    0x40, 0x09, 0x4C, 0x02, 0x00, 0x2F, 0xB3, 0x00, 0x3D, 0xE0,  // Object Area Descriptor
    0x00, 0x20, 0xD3, 0xAC, 0x6B, 0x00, 0x00, 0x00, 0x01, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x2D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2D, 0x00, 0x01,  // Object Area Position
};
static_assert(sizeof kFixedHead == 168);
constexpr size_t kFixedBytes = 197;    // up to the first Image Picture Data
constexpr size_t kFirstHead = 35;      // its head up to the data
constexpr size_t kFurtherHead = 12;
constexpr uint8_t kEndOfContent[] = {0x93, 0x00, 0x71, 0x00};
constexpr uint8_t kTail[] = {
    0x00, 0x08, 0xD3, 0xA9, 0xFB, 0x00, 0x00, 0x00,  // End Image Object
    0x00, 0x08, 0xD3, 0xA9, 0xAF, 0x00, 0x00, 0x00,  // End Page
    0x00, 0x10, 0xD3, 0xA9, 0xA8, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // End Document
};
constexpr size_t kPieceMark = 0x2000;
constexpr uint32_t kEol = 0x001;

void PutBe16(uint8_t*& p, uint32_t v) {
  StoreBe16(p, v);
  p += 2;
}

struct IocaWriter {
  Ctx& c;
  bool firstDone = false;

  // Writes the head of the next Image Picture Data field for n bytes of data
  // (the first field with the fixed fields before it); `extra` counts bytes
  // that follow the data inside the field.
  void PutHead(size_t n, size_t extra) {
    uint8_t head[kFixedBytes + kFirstHead];
    uint8_t* p = head;
    const uint32_t w = c.page.Width, h = c.page.Height;
    if (!firstDone) {
      p = std::copy(std::begin(kFixedHead), std::end(kFixedHead), p);
      // Image Data Descriptor: resolution in units per 10 inches, then size.
      p = std::copy_n("\x00\x15\xD3\xA6\xFB\x00\x00\x00\x00", 9, p);
      PutBe16(p, c.page.XResolution * 10);
      PutBe16(p, c.page.YResolution * 10);
      PutBe16(p, w);
      PutBe16(p, h);
      p = std::copy_n("\xF7\x02\x01\x0B", 4, p);
      p = std::copy_n("\x00\x08\xD3\xA9\xC7\x00\x00\x00", 8, p);  // End Object Environment Group
      PutBe16(p, static_cast<uint32_t>(n + kFirstHead + extra));
      // Begin segment, begin image content, image size (2000 units per 10
      // inches), encoding T.6, one bit per element, then Image Data.
      p = std::copy_n("\xD3\xEE\xFB\x00\x00\x00\x70\x00\x91\x01\xFF\x94\x09\x00\x07\xD0\x07\xD0", 18, p);
      PutBe16(p, w);
      PutBe16(p, h);
      p = std::copy_n("\x95\x02\x82\x01\x96\x01\x01\xFE\x92", 9, p);
    } else {
      PutBe16(p, static_cast<uint32_t>(n + kFurtherHead + extra));
      p = std::copy_n("\xD3\xEE\xFB\x00\x00\x00\xFE\x92", 8, p);
    }
    PutBe16(p, static_cast<uint32_t>(n));
    WriteChunk(c, head, static_cast<size_t>(p - head));
    firstDone = true;
  }

  // Emits the first n bytes of the buffer as one piece and clears them.
  void Emit(size_t n, size_t extra) {
    PutHead(n, extra);
    WriteChunk(c, c.io.start, n);
    std::memset(c.io.start, 0, n);
  }
};

}  // namespace

void SaveIoca(Ctx& c) {
  const uint32_t width = c.page.Width;
  FaxLines lists(width);
  uint32_t* cur = lists.coding;
  uint32_t* ref = lists.reference;
  for (size_t k = 0; k < 4; ++k) ref[k] = width;  // all-white first reference line
  std::memset(c.io.start, 0, kIoBufferSize + 16);
  c.outPos = 0;
  c.bitPos = 0;
  // A piece goes out at the first line end on a byte boundary past 8 KB. Lines
  // that keep ending inside a byte would fill the buffer: before the next
  // line could pass its end, the complete bytes go out and the partly filled
  // byte starts the buffer again.
  const size_t worstLine = size_t{width} * 10 / 8 + 64;
  const size_t hardMark = kIoBufferSize - worstLine;
  IocaWriter out{c};
  uint8_t** lines = PageLines(c.page);
  for (uint32_t row = c.page.Height; row-- > 0;) {
    LineToChangeList(lines[row], width, cur);
    CodeLineT6(c, cur, ref, width);
    std::swap(cur, ref);
    if (c.outPos >= kPieceMark && (c.bitPos == 0 || c.outPos >= hardMark)) {
      size_t n = c.outPos;
      uint8_t partial = c.io.start[n];
      out.Emit(n, 0);
      c.io.start[n] = 0;
      c.io.start[0] = partial;
      c.outPos = 0;
    }
  }
  PutBits(c, kEol, 12);  // end of facsimile block
  PutBits(c, kEol, 12);
  size_t n = c.outPos + (c.bitPos ? 1 : 0);
  std::memcpy(c.io.start + n, kEndOfContent, sizeof kEndOfContent);
  out.PutHead(n, sizeof kEndOfContent);
  WriteChunk(c, c.io.start, n + sizeof kEndOfContent);
  WriteChunk(c, kTail, sizeof kTail);
}

}  // namespace img
