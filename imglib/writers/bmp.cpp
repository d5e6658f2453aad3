// Windows, OS/2 1.2 and OS/2 2.0 bitmap writers: bottom row first,
// uncompressed.
#include <cstring>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/memory.h"
#include "packed_rows.h"
#include "writers.h"

namespace img {

namespace {

// Writes the working page as an uncompressed bitmap whose headers and palette follow a constant
// BmpForm. Each entry point passes its form to SaveBitmap, which splits by depth. One-bit pages go
// out through PutPackedRows, and their file size is filled in afterwards; deeper pages have their
// size computed beforehand and their rows copied from the last to the first.
struct BmpForm {
  uint32_t headerSize;  // information header
  uint32_t entryBytes;  // palette entry
  uint8_t whiteFourth;  // fourth byte of the white entry of 1-bit pages
  bool wideFields;      // 32-bit width and height
};

constexpr BmpForm kWin{40, 4, 0x00, true};
constexpr BmpForm kOs2v12{12, 3, 0, false};
constexpr BmpForm kOs2v20{20, 4, 0xFF, true};

void PutHeader(Ctx& c, const BmpForm& f, uint32_t dataOffset, uint32_t fileSize) {
  const PageBitmap& p = c.page;
  PutBytes(c, "BM", 2);
  Put32LE(c, fileSize);
  Put32LE(c, 0);
  Put32LE(c, dataOffset);
  // The header size counts its own four bytes, so 16 bytes are done after the bit depth with wide
  // fields. The 12-byte form ends there with 16-bit fields, and the zero fill adds nothing.
  Put32LE(c, f.headerSize);
  if (f.wideFields) {
    Put32LE(c, p.Width);
    Put32LE(c, p.Height);
  } else {
    Put16LE(c, p.Width);
    Put16LE(c, p.Height);
  }
  Put16LE(c, 1);
  Put16LE(c, p.BitsPerPixel);
  // compression, image size, resolutions and colour counts: all 0
  for (uint32_t done = 16; done < f.headerSize; ++done) PutByte(c, 0);
}

void SaveOneBit(Ctx& c, const BmpForm& f) {
  const PageBitmap& p = c.page;
  // For example, 14 + 40 + 2 * 4 = 62 with kWin, and 14 + 12 + 2 * 3 = 32 with kOs2v12.
  uint32_t dataOffset = 14 + f.headerSize + 2 * f.entryBytes;
  PutHeader(c, f, dataOffset, 0);
  const uint8_t black[4] = {0, 0, 0, 0};
  const uint8_t white[4] = {0xFF, 0xFF, 0xFF, f.whiteFourth};
  PutBytes(c, black, f.entryBytes);
  PutBytes(c, white, f.entryBytes);
  FlushOutput(c);

  PutPackedRows(c, RowStrideFor(p.Width, 1), true);
  uint64_t size = SeekFile(c, 0, 2);
  // The size field follows the two bytes "BM"; PutHeader left it 0.
  SeekFile(c, 2, 0);
  uint8_t le[4];
  StoreLe32(le, static_cast<uint32_t>(size));
  WriteChunk(c, le, 4);
}

void SaveMultiBit(Ctx& c, const BmpForm& f) {
  const PageBitmap& p = c.page;
  ComputeRowSizes(c);
  // 24-bit pages have no palette; 8-bit ones have 256 entries, so kWin data starts at 14 + 40 +
  // 1024 = 1078.
  uint32_t entries = p.BitsPerPixel == 24 ? 0 : 1u << p.BitsPerPixel;
  uint32_t dataOffset = 14 + f.headerSize + entries * f.entryBytes;
  PutHeader(c, f, dataOffset, static_cast<uint32_t>(uint64_t{p.Height} * c.rowStride + dataOffset));
  const uint8_t* pal = PagePalette(p);
  for (uint32_t i = 0; i < entries; ++i) {
    PutBytes(c, pal + 3 * i, 3);
    if (f.entryBytes == 4) PutByte(c, 0);
  }
  if (c.rowStride >= kDirectRowBytes) {
    WriteRows(c, p.Bits + size_t{p.Height - 1} * c.rowStride, -ptrdiff_t{c.rowStride}, c.rowStride, p.Height);
    return;
  }
  // The chunk count below assumes an empty buffer, so the header must leave first.
  FlushOutput(c);
  const uint32_t rowsPerChunk = static_cast<uint32_t>(kIoBufferSize / c.rowStride);
  uint32_t inChunk = 0;
  for (uint32_t r = p.Height; r-- > 0;) {
    std::memcpy(c.io.start + c.outPos, p.Bits + size_t{r} * c.rowStride, c.rowStride);
    c.outPos += c.rowStride;
    if (++inChunk == rowsPerChunk) {
      FlushOutput(c);
      inChunk = 0;
    }
  }
  // Writes the last rows when they don't fill a chunk.
  FlushOutput(c);
}

void SaveBitmap(Ctx& c, const BmpForm& f) {
  if (c.page.BitsPerPixel == 1) {
    SaveOneBit(c, f);
  } else {
    SaveMultiBit(c, f);
  }
}

}  // namespace

void SaveWinBmp(Ctx& c) { SaveBitmap(c, kWin); }
// Oversized pages fail before any output.
void SaveOs2Bmp12(Ctx& c) {
  // Its width and height fields are 16-bit.
  if (c.page.Width > 0xFFFF || c.page.Height > 0xFFFF) Fail(IMG_BAD_HEADER);
  SaveBitmap(c, kOs2v12);
}
void SaveOs2Bmp20(Ctx& c) { SaveBitmap(c, kOs2v20); }

}  // namespace img
