// Windows, OS/2 1.x and OS/2 2.0 bitmaps and OS/2 bitmap arrays.
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "readers.h"

namespace img {

namespace {

constexpr size_t kHeaderRead = 2048;

// Where the palette and the pixels of one bitmap are, as the reader settles it.
struct BmpLayout {
  uint32_t bpp = 0;
  uint64_t paletteAt = 0;
  uint32_t paletteEntries = 0;
  uint32_t entryBytes = 3;
  uint64_t dataAt = 0;
  uint32_t compression = 0;
  bool topDown = false;
  // 16 and 32-bit pixels: where blue, green and red lie in the pixel word,
  // and each field's values widened to 0..255.
  uint8_t shift[3] = {}, bits[3] = {};
  uint8_t widen[3][256] = {};
  // 1-bit pixels: what the two palette entries make of the bits.
  TwoColourBits oneBit;
};

constexpr uint32_t kBitFields = 3;

bool IsBitFieldDepth(uint32_t bpp) { return bpp == 16 || bpp == 32; }

bool IsRle(const BmpLayout& l) { return l.compression == 1 || l.compression == 2; }

uint32_t FileRowBytes(uint32_t width, uint32_t bpp) {
  if (IsBitFieldDepth(bpp))
    return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{width} * (bpp / 8) + 3) & ~uint64_t{3}, 0xFFFFFFFCu));
  return RowStrideFor(width, bpp == 1 ? 1 : bpp);
}

// NOTE: the palette may hold only the colours used (Pillow writes such
// files), so the data offset of the file header is taken whenever it lies
// past the palette and leaves room for the rows; otherwise the data is taken
// to follow a full palette of 2^bpp entries.
void SettlePaletteAndData(Ctx& c, BmpLayout& l, uint64_t paletteAt, uint32_t colorsUsed, uint32_t dataOffset) {
  uint32_t full = 1u << l.bpp;
  l.paletteAt = paletteAt;
  l.paletteEntries = full;
  l.dataAt = paletteAt + uint64_t{full} * l.entryBytes;
  if (IsRle(l)) {
    if (dataOffset >= paletteAt) l.dataAt = dataOffset;
    if (colorsUsed > 0 && colorsUsed < full) l.paletteEntries = colorsUsed;
    return;
  }
  uint32_t used = colorsUsed > 0 && colorsUsed <= full ? colorsUsed : full;
  uint64_t need = uint64_t{FileRowBytes(c.page.Width, l.bpp)} * c.page.Height;
  if (dataOffset >= paletteAt + uint64_t{used} * l.entryBytes && dataOffset + need <= c.fileSize) {
    l.paletteEntries = used;
    l.dataAt = dataOffset;
  }
}

void ReadPalette(Ctx& c, const BmpLayout& l) {
  AllocPalette(c);
  uint8_t* pal = PagePalette(c.page);
  std::vector<uint8_t> raw(size_t{l.paletteEntries} * l.entryBytes);
  size_t got = ReadAt(c, l.paletteAt, raw.data(), raw.size());
  for (uint32_t i = 0; i < l.paletteEntries && (i + 1) * l.entryBytes <= got; ++i)
    std::memcpy(pal + 3 * i, raw.data() + i * l.entryBytes, 3);
}

// Uncompressed rows, bottom row first in the file, read in whole-row chunks
// (one at a time when a 32-bit row is longer than the buffer).
void ReadRows(Ctx& c, const BmpLayout& l) {
  const uint32_t fileRow = FileRowBytes(c.page.Width, l.bpp);
  if (l.bpp != 1 && !IsBitFieldDepth(l.bpp) && fileRow == c.rowStride && fileRow >= kDirectRowBytes) {
    // File rows and page rows are alike: straight into the page.
    const ptrdiff_t stride = l.topDown ? ptrdiff_t{c.rowStride} : -ptrdiff_t{c.rowStride};
    uint8_t* first = c.page.Bits + (l.topDown ? 0 : size_t{c.page.Height - 1} * c.rowStride);
    if (!ReadRowsAt(c, l.dataAt, first, stride, fileRow, c.page.Height)) Fail(IMG_BAD_DATA);
    return;
  }
  const uint32_t rowsPerChunk = static_cast<uint32_t>(kIoBufferSize / fileRow);
  std::vector<uint8_t> mapped(l.oneBit.Changes() ? fileRow : 0);
  auto store = [&](const uint8_t* src, uint32_t done) {
    if (l.bpp == 1) {
      if (l.oneBit.Changes()) {
        for (uint32_t i = 0; i < fileRow; ++i) mapped[i] = l.oneBit(src[i]);
        src = mapped.data();
      }
      AppendPackedRow(c, src);
      return;
    }
    uint32_t row = l.topDown ? done : c.page.Height - 1 - done;
    uint8_t* dst = c.page.Bits + size_t{row} * c.rowStride;
    if (IsBitFieldDepth(l.bpp)) {
      // Bits outside the three fields (alpha or nothing) are dropped, as in
      // 32-bit Targa pixels.
      const uint32_t step = l.bpp / 8;
      for (uint32_t x = 0; x < c.page.Width; ++x, src += step, dst += 3) {
        const uint32_t v = step == 2 ? Le16(src) : Le32(src);
        for (int i = 0; i < 3; ++i) dst[i] = l.widen[i][(v >> l.shift[i]) & ((1u << l.bits[i]) - 1)];
      }
    } else {
      std::memcpy(dst, src, c.rowStride);
    }
  };
  if (rowsPerChunk == 0) {
    std::vector<uint8_t> wide(fileRow);
    for (uint32_t done = 0; done < c.page.Height; ++done) {
      ReadExactAt(c, l.dataAt + uint64_t{done} * fileRow, wide.data(), fileRow, IMG_BAD_DATA);
      store(wide.data(), done);
    }
    return;
  }
  uint32_t done = 0;
  SeekFile(c, static_cast<int64_t>(l.dataAt), 0);
  while (done < c.page.Height) {
    uint32_t want = std::min(rowsPerChunk, c.page.Height - done);
    size_t got = ReadChunk(c, size_t{want} * fileRow);
    if (got < size_t{want} * fileRow) Fail(IMG_BAD_DATA);  // the file ends inside the pixels
    for (uint32_t i = 0; i < want; ++i, ++done) store(c.io.start + size_t{i} * fileRow, done);
  }
}

inline uint8_t Nibble(const uint8_t* src, uint32_t i) {
  return static_cast<uint8_t>(i & 1 ? src[i / 2] & 0x0F : src[i / 2] >> 4);
}

inline void PutNibble(uint8_t* row, uint32_t x, uint8_t v) {
  uint8_t& b = row[x / 2];
  b = static_cast<uint8_t>(x & 1 ? (b & 0xF0) | v : (b & 0x0F) | v << 4);
}

// `m` pixels of a 4-bit run from pixel x: the value's high and low nibbles
// by turns, whole bytes where two pixels share one.
void Run4(uint8_t* row, uint32_t x, uint32_t m, uint8_t value) {
  uint32_t i = 0;
  if (x & 1 && m) PutNibble(row, x + i++, value >> 4);
  const uint8_t pair = i ? static_cast<uint8_t>(value << 4 | value >> 4) : value;
  const uint32_t pairs = (m - i) / 2;
  std::memset(row + (x + i) / 2, pair, pairs);
  i += 2 * pairs;
  if (i < m) PutNibble(row, x + i, static_cast<uint8_t>(i & 1 ? value & 0x0F : value >> 4));
}

// `m` pixels of a 4-bit absolute run from pixel x, two to a source byte.
void Literal4(uint8_t* row, uint32_t x, uint32_t m, const uint8_t* src) {
  if (!(x & 1)) {
    std::memcpy(row + x / 2, src, m / 2);
    if (m & 1) PutNibble(row, x + m - 1, src[m / 2] >> 4);
    return;
  }
  for (uint32_t i = 0; i < m; ++i) PutNibble(row, x + i, Nibble(src, i));
}

// Run-length data (OS/2 2.0 and Windows 4-bit, Windows 8-bit), rows from the
// bottom up (from the top down under a negative height, as the peers read
// it). Data that ends early keeps the rows decoded; runs past the row end or
// the last row are clipped to the page. Codes whose bytes are all in hand
// are taken from the buffer; near its end they are read a byte at a time.
void ReadRle(Ctx& c, const BmpLayout& l) {
  ByteStream in(c, l.dataAt);
  const bool four = l.bpp == 4;
  uint32_t x = 0, y = 0;  // y counts rows from the bottom
  const uint32_t w = c.page.Width, h = c.page.Height;
  auto rowOf = [&] { return c.page.Bits + size_t{l.topDown ? y : h - 1 - y} * c.rowStride; };
  uint8_t* row = rowOf();
  // The pixels of n from x that lie inside the row.
  auto inRow = [&](uint32_t n) { return x < w ? std::min(n, w - x) : 0u; };
  // The longest code: two bytes, 255 pixels, a padding byte.
  constexpr ptrdiff_t kLongestCode = 2 + 255 + 1;
  uint8_t slow[256];
  for (;;) {
    const uint8_t*& p = in.Cursor();
    const bool inHand = in.End() - p >= kLongestCode;
    int count, value;
    if (inHand) {
      count = p[0];
      value = p[1];
      p += 2;
    } else {
      count = in.Next();
      value = in.Next();
      if (count < 0 || value < 0) return;
    }
    if (count > 0) {
      const uint32_t m = inRow(static_cast<uint32_t>(count));
      if (m && four) {
        Run4(row, x, m, static_cast<uint8_t>(value));
      } else if (m) {
        std::memset(row + x, value, m);
      }
      x += static_cast<uint32_t>(count);
      continue;
    }
    switch (value) {
      case 0:  // end of row
        x = 0;
        if (++y >= h) return;
        row = rowOf();
        break;
      case 1:  // end of picture
        return;
      case 2: {
        int dx, dy;
        if (inHand) {
          dx = p[0];
          dy = p[1];
          p += 2;
        } else {
          dx = in.Next();
          dy = in.Next();
          if (dx < 0 || dy < 0) return;
        }
        x += static_cast<uint32_t>(dx);
        y += static_cast<uint32_t>(dy);
        if (y >= h) return;
        row = rowOf();
        break;
      }
      default: {
        // An absolute run of `value` pixels, padded to a 16-bit boundary.
        const uint32_t bytes = four ? (value + 1) / 2 : value;
        const uint8_t* src = p;
        uint32_t pixels = static_cast<uint32_t>(value);
        bool cut = false;
        if (inHand) {
          p += bytes + (bytes & 1);
        } else {
          const size_t got = in.Read(slow, bytes);
          src = slow;
          if (got < bytes) {  // the pixels of the bytes that are there
            pixels = static_cast<uint32_t>(four ? std::min<size_t>(pixels, 2 * got) : got);
            cut = true;
          } else if (bytes & 1) {
            in.Next();
          }
        }
        const uint32_t m = inRow(pixels);
        if (m && four) {
          Literal4(row, x, m, src);
        } else if (m) {
          std::memcpy(row + x, src, m);
        }
        if (cut) return;
        x += pixels;
        break;
      }
    }
  }
}

bool IsWindowsV3PlusHeader(uint32_t size) { return size == 52 || size == 56 || size == 108 || size == 124; }

// Windows bitmaps: 1 = 8-bit run-length, 2 = 4-bit run-length, 3 = bit
// fields of 16 and 32-bit pixels; embedded JPEG/PNG are not read.
void CheckWindowsCompression(BmpLayout& l) {
  if (l.compression == 0) return;
  if ((l.compression == 1 && l.bpp == 8) || (l.compression == 2 && l.bpp == 4)) return;
  if (l.compression == kBitFields && IsBitFieldDepth(l.bpp)) return;
  Fail(IMG_UNSUPPORTED_COMPRESSION);
}

// 16 and 32-bit pixels: without bit fields 5-5-5 (16) or blue, green, red
// and an unused or alpha byte (32); with them, where the red, green and blue
// masks (at 54, after a 40-byte header or inside a larger one) put them.
// Fields of up to 8 bits are widened to 0..255 as value x 255 / maximum
// (Pillow and netpbm do the same); other masks are refused.
void TakeBitFields(BmpLayout& l, const Cursor& h) {
  if (!IsBitFieldDepth(l.bpp)) return;
  uint32_t masks[3];  // blue, green, red
  for (int i = 0; i < 3; ++i) {
    if (l.compression == kBitFields) {
      masks[i] = h.U32LEAt(54 + 4 * (2 - i));
    } else {
      masks[i] = l.bpp == 16 ? 0x1Fu << (5 * i) : 0xFFu << (8 * i);
    }
  }
  for (int i = 0; i < 3; ++i) {
    const uint32_t m = masks[i];
    if (m == 0 || (l.bpp == 16 && m > 0xFFFF)) Fail(IMG_UNSUPPORTED_DEPTH);
    uint32_t shift = 0;
    while (!((m >> shift) & 1)) ++shift;
    const uint32_t field = m >> shift;
    if (field > 0xFF || (field & (field + 1)) != 0) Fail(IMG_UNSUPPORTED_DEPTH);  // wider than 8 bits, or gaps
    uint32_t bits = 0;
    while ((field >> bits) & 1) ++bits;
    l.shift[i] = static_cast<uint8_t>(shift);
    l.bits[i] = static_cast<uint8_t>(bits);
    for (uint32_t v = 0; v <= field; ++v) l.widen[i][v] = static_cast<uint8_t>(v * 255 / field);
  }
}

// Width and height of a Windows header are 32-bit fields (cut to 16 bits the
// rows would be read with the wrong length); a negative height stores the
// rows top row first. Sizes beyond the page limits are refused later.
void TakeWindowsSize(Ctx& c, BmpLayout& l, const Cursor& h) {
  c.page.Width = h.U32LEAt(18);
  const int32_t height = static_cast<int32_t>(h.U32LEAt(22));
  l.topDown = height < 0;
  c.page.Height = static_cast<uint32_t>(height < 0 ? -int64_t{height} : height);
}

void CheckDepth(uint32_t bpp) {
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) Fail(IMG_UNSUPPORTED_DEPTH);
}

// 1-bit pixels show the lighter of the two palette entries as white (most
// writers put black first; ImageMagick's bilevel files from grey pictures put
// white first). A palette that is missing, cut off or overlapped by the
// pixels leaves bit 1 white, as in files without one.
void TakeTwoColours(Ctx& c, BmpLayout& l) {
  const uint64_t paletteEnd = l.paletteAt + 2 * uint64_t{l.entryBytes};
  const uint64_t dataEnd = l.dataAt + uint64_t{FileRowBytes(c.page.Width, 1)} * c.page.Height;
  if (l.paletteAt == 0 || (l.dataAt < paletteEnd && dataEnd > l.paletteAt)) return;
  uint8_t raw[8];
  if (ReadAt(c, l.paletteAt, raw, 2 * l.entryBytes) != 2 * l.entryBytes) return;
  const uint8_t zero[3] = {raw[2], raw[1], raw[0]};
  const uint8_t* e1 = raw + l.entryBytes;
  const uint8_t one[3] = {e1[2], e1[1], e1[0]};
  l.oneBit = BitsForTwoColours(zero, one);
}

void BuildPage(Ctx& c, BmpLayout& l) {
  if (!IsBitFieldDepth(l.bpp)) CheckDepth(l.bpp);
  c.page.BitsPerPixel = IsBitFieldDepth(l.bpp) ? 24 : l.bpp;
  ValidatePageSize(c.page.Width, c.page.Height, c.page.BitsPerPixel);
  // Uncompressed rows must all be in the file; checked before the page is
  // allocated, so that a large page claimed with no data fails at once.
  if (!IsRle(l) && l.dataAt + uint64_t{FileRowBytes(c.page.Width, l.bpp)} * c.page.Height > c.fileSize)
    Fail(IMG_BAD_DATA);
  if (l.bpp == 1) {
    TakeTwoColours(c, l);
    StartOneBitPage(c, l.topDown);
    ReadRows(c, l);
    return;
  }
  if (c.page.BitsPerPixel != 24) ReadPalette(c, l);
  AllocPixels(c);
  if (IsRle(l)) {
    ReadRle(c, l);
  } else {
    ReadRows(c, l);
  }
}

}  // namespace

void ReadBmp(Ctx& c) {
  OpenImageFile(c);
  uint8_t hdr[kHeaderRead] = {};
  size_t got = ReadAt(c, 0, hdr, sizeof hdr);
  Cursor h(hdr, got, IMG_BAD_HEADER);
  BmpLayout l;
  l.bpp = c.page.BitsPerPixel;
  // Before the depth sizes a palette; 16 and 32-bit pixels only in Windows headers.
  const bool windows = c.file.FileType == FT_WIN_BMP ||
                       (c.file.FileType == FT_OS2_BMP20 && IsWindowsV3PlusHeader(h.U32LEAt(14)));
  if (!(windows && IsBitFieldDepth(l.bpp))) CheckDepth(l.bpp);
  uint32_t dataOffset = h.U32LEAt(10);
  switch (c.file.FileType) {
    case FT_WIN_BMP: {
      l.compression = h.U32LEAt(30);
      CheckWindowsCompression(l);
      TakeBitFields(l, h);
      TakeWindowsSize(c, l, h);
      l.entryBytes = 4;
      if (l.bpp == 1 || l.bpp >= 16) {
        l.dataAt = dataOffset;
        if (l.bpp == 1) l.paletteAt = 14 + uint64_t{h.U32LEAt(14)};
      } else {
        SettlePaletteAndData(c, l, 54, h.U32LEAt(46), dataOffset);
      }
      break;
    }
    case FT_OS2_BMP12:
      l.entryBytes = 3;
      if (l.bpp == 1) {
        l.paletteAt = 26;
        l.dataAt = 32;
      } else if (l.bpp == 24) {
        l.dataAt = 26;
      } else {
        SettlePaletteAndData(c, l, 26, 0, dataOffset);
      }
      break;
    case FT_OS2_BMP20: {
      uint32_t size = h.U32LEAt(14);
      l.compression = size >= 20 ? h.U32LEAt(30) : 0;
      if (IsWindowsV3PlusHeader(size)) {
        // Windows headers of 52, 56, 108 and 124 bytes pass the OS/2 2.0 test;
        // their compression field means what it means in Windows bitmaps.
        CheckWindowsCompression(l);
        TakeBitFields(l, h);
        TakeWindowsSize(c, l, h);
      } else if (l.compression != 0 && !(l.compression == 2 && l.bpp == 4)) {
        Fail(IMG_UNSUPPORTED_COMPRESSION);
      }
      l.entryBytes = 4;
      if (l.bpp == 1 || l.bpp >= 16) {
        l.dataAt = dataOffset;
        if (l.bpp == 1) l.paletteAt = 14 + uint64_t{size};
      } else {
        uint32_t colorsUsed = size >= 36 ? h.U32LEAt(46) : 0;
        SettlePaletteAndData(c, l, 14 + uint64_t{size}, colorsUsed, dataOffset);
      }
      break;
    }
    default:
      Fail(IMG_BAD_HEADER);
  }
  BuildPage(c, l);
}

void ReadBmpArray(Ctx& c) {
  OpenImageFile(c);
  uint8_t elem[1024];
  uint64_t at = 0;
  std::unordered_set<uint64_t> seen{0};
  for (int32_t n = 1;; ++n) {
    size_t got = ReadAt(c, at, elem, sizeof elem);
    if (got < 40) Fail(IMG_BAD_HEADER);
    if (n == c.file.CurrentPage) break;
    uint32_t next = Le32(elem + 6);
    if (next == 0 || !seen.insert(next).second) Fail(IMG_BAD_HEADER);
    at = next;
  }
  c.page.Width = Le16(elem + 32);
  c.page.Height = Le16(elem + 34);
  BmpLayout l;
  l.bpp = Le16(elem + 38);
  CheckDepth(l.bpp);
  l.entryBytes = 3;
  l.paletteAt = at + 40;
  l.paletteEntries = l.bpp < 24 ? 1u << std::min<uint32_t>(l.bpp, 8) : 0;
  l.dataAt = Le32(elem + 24);
  BuildPage(c, l);
}

}  // namespace img
