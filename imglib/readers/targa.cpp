// Targa images, uncompressed (image types 1, 2, 3) and run-length encoded
// (9, 10, 11): colour-mapped images become 8-bit pages, true colour 24-bit
// pages and grey images 1-bit pages thresholded at 128 (1-bit grey rows are
// taken as they are).
#include <array>
#include <algorithm>
#include <cstring>
#include <vector>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "readers.h"

namespace img {

namespace {

constexpr size_t kHeaderSize = 18;

struct TargaHeader {
  uint32_t idLength, mapType, imageType;
  uint32_t firstEntry, mapLength, entryBits;
  uint32_t width, height, depth;
  bool topFirst;  // descriptor bit 5: the first row is the top row
};

TargaHeader ParseHeader(const uint8_t* h) {
  TargaHeader t;
  t.idLength = h[0];
  t.mapType = h[1];
  t.imageType = h[2];
  t.firstEntry = Le16(h + 3);
  t.mapLength = Le16(h + 5);
  t.entryBits = h[7];
  t.width = Le16(h + 12);
  t.height = Le16(h + 14);
  t.depth = h[16];
  t.topFirst = (h[17] & 0x20) != 0;
  return t;
}

// The pixel depths each image type can have; anything else (a 4-bit image,
// an 8-bit true-colour image that would leave a page without a palette) is
// refused.
bool DepthFits(const TargaHeader& t) {
  switch (t.imageType & 7) {
    case 1: return t.depth == 8;
    case 2: return t.depth == 16 || t.depth == 24 || t.depth == 32;
    // Grey: 8 bits, 16 (grey and alpha, as Pillow writes LA images) or
    // uncompressed 1-bit rows.
    case 3: return t.depth == 8 || t.depth == 16 || (t.depth == 1 && t.imageType == 3);
    default: return false;
  }
}

// Bytes of one colour map entry. 15-bit entries are stored in two bytes like
// 16-bit ones (the Truevision format's attribute bit is simply absent);
// 8-bit entries are grey levels (netpbm writes them for grey images).
uint32_t EntryBytes(uint32_t bits) {
  switch (bits) {
    case 8: return 1;
    case 15:
    case 16: return 2;
    case 24: return 3;
    case 32: return 4;
    default: Fail(IMG_BAD_HEADER);
  }
}

// A 16-bit pixel: red in bits 10-14, green 5-9, blue 0-4, each widened to
// 0..255 as value x 255 / 31, so that 31 is full intensity (a shift of 3
// would show white as 248) and the levels match the 16-bit bitmaps'.
constexpr std::array<uint8_t, 32> kFiveBitLevels = [] {
  std::array<uint8_t, 32> t{};
  for (uint32_t v = 0; v < 32; ++v) t[v] = static_cast<uint8_t>(v * 255 / 31);
  return t;
}();

inline void Widen16(uint32_t w, uint8_t* bgr) {
  bgr[0] = kFiveBitLevels[w & 0x1F];
  bgr[1] = kFiveBitLevels[(w >> 5) & 0x1F];
  bgr[2] = kFiveBitLevels[(w >> 10) & 0x1F];
}

uint64_t MapBytes(const TargaHeader& t) {
  if (t.mapType != 1 || t.mapLength == 0) return 0;
  return uint64_t{t.mapLength} * EntryBytes(t.entryBits);
}

void ReadColourMap(Ctx& c, const TargaHeader& t, uint64_t at) {
  if (t.firstEntry * 3 >= 768 || t.firstEntry + t.mapLength > 256) Fail(IMG_BAD_HEADER);
  AllocPalette(c);
  if (t.mapLength == 0) return;
  const uint32_t eb = EntryBytes(t.entryBits);
  uint8_t raw[256 * 4];
  ReadExactAt(c, at, raw, size_t{t.mapLength} * eb, IMG_BAD_DATA);
  uint8_t* pal = PagePalette(c.page) + 3 * t.firstEntry;
  for (uint32_t i = 0; i < t.mapLength; ++i, pal += 3) {
    const uint8_t* e = raw + i * eb;
    if (eb == 1) {
      pal[0] = pal[1] = pal[2] = e[0];
    } else if (eb == 2) {
      Widen16(Le16(e), pal);
    } else {
      std::memcpy(pal, e, 3);
    }
  }
}

// The pixel stream of the image data, one file row at a time. Run-length
// packets may go on from one row into the next; what is left of a packet is
// kept for the next row.
class TargaRows {
 public:
  TargaRows(ByteStream& in, uint32_t pixelBytes, uint32_t width, bool rle)
      : in_(in), pb_(pixelBytes), rowBytes_(size_t{width} * pixelBytes), rle_(rle), row_(rowBytes_ + 8) {}

  // The next file row, or a failure when the data ends first.
  const uint8_t* Next() {
    if (!rle_) {
      in_.ReadExact(row_.data(), rowBytes_, IMG_BAD_DATA);
      return row_.data();
    }
    size_t at = 0;
    while (at < rowBytes_) {
      if (left_ == 0) {
        uint8_t head = in_.Byte(IMG_BAD_DATA);
        left_ = (head & 0x7Fu) + 1;
        repeat_ = (head & 0x80) != 0;
        if (repeat_) in_.ReadExact(pixel_, pb_, IMG_BAD_DATA);
      }
      uint32_t take = std::min<uint32_t>(left_, static_cast<uint32_t>((rowBytes_ - at) / pb_));
      uint8_t* d = row_.data() + at;
      if (repeat_) {
        if (pb_ == 1) {
          std::memset(d, pixel_[0], take);
        } else {
          for (uint32_t i = 0; i < take; ++i) std::memcpy(d + i * pb_, pixel_, pb_);
        }
      } else {
        in_.ReadExact(d, size_t{take} * pb_, IMG_BAD_DATA);
      }
      at += size_t{take} * pb_;
      left_ -= take;
    }
    return row_.data();
  }

 private:
  ByteStream& in_;
  const uint32_t pb_;
  const size_t rowBytes_;
  const bool rle_;
  std::vector<uint8_t> row_;
  uint32_t left_ = 0;
  bool repeat_ = false;
  uint8_t pixel_[4] = {};
};

// File pixels of one row into a page row of 8 or 24 bits.
void StoreRow(const uint8_t* src, uint32_t width, uint32_t depth, uint8_t* dst) {
  switch (depth) {
    case 8:
    case 24:
      std::memcpy(dst, src, size_t{width} * (depth / 8));
      break;
    case 16:
      for (uint32_t x = 0; x < width; ++x) Widen16(Le16(src + 2 * x), dst + 3 * x);
      break;
    case 32:
      for (uint32_t x = 0; x < width; ++x) {
        dst[3 * x] = src[4 * x];
        dst[3 * x + 1] = src[4 * x + 1];
        dst[3 * x + 2] = src[4 * x + 2];
      }
      break;
  }
}

// Grey bytes to a packed 1-bit row: the top bit of each byte, so 128 and
// above is white. `step` is 2 for grey and alpha pixels (the alpha dropped).
void Threshold(const uint8_t* grey, uint32_t width, uint32_t step, uint8_t* packed) {
  std::memset(packed, 0, (width + 7) / 8);
  for (uint32_t x = 0; x < width; ++x) packed[x / 8] |= static_cast<uint8_t>((grey[x * step] & 0x80) >> (x & 7));
}

}  // namespace

void ReadTarga(Ctx& c) {
  OpenImageFile(c);
  uint8_t h[kHeaderSize];
  ReadExactAt(c, 0, h, sizeof h, IMG_BAD_HEADER);
  const TargaHeader t = ParseHeader(h);
  if (!DepthFits(t)) Fail(IMG_BAD_HEADER);
  const uint32_t kind = t.imageType & 7;
  PageBitmap& p = c.page;
  p.Width = t.width;
  p.Height = t.height;
  p.BitsPerPixel = kind == 1 ? 8 : kind == 2 ? 24 : 1;
  ValidatePageSize(p.Width, p.Height, p.BitsPerPixel);

  uint64_t dataAt = kHeaderSize + t.idLength;
  if (kind == 1) {
    if (t.mapType != 1) Fail(IMG_BAD_HEADER);
    ReadColourMap(c, t, dataAt);
  }
  // A colour map is skipped whenever the header says there is one, also in
  // true-colour and grey images that carry one they do not use.
  dataAt += MapBytes(t);

  // Data too short for the page fails before the page is allocated: raw
  // rows need every byte, packets cover at most 128 pixels each.
  const uint64_t pixels = uint64_t{p.Width} * p.Height;
  const uint64_t pb = t.depth / 8;
  const uint32_t packedRow = (p.Width + 7) / 8;
  const uint64_t least = t.depth == 1         ? uint64_t{packedRow} * p.Height
                         : t.imageType >= 9 ? (pixels + 127) / 128 * (1 + pb)
                                            : pixels * pb;
  if (dataAt + least > c.fileSize) Fail(IMG_BAD_DATA);

  ByteStream in(c, dataAt);
  if (t.depth == 1) {
    // Packed 1-bit rows, most significant bit first, 1 = white.
    StartOneBitPage(c, t.topFirst);
    for (uint32_t y = 0; y < p.Height; ++y) {
      in.ReadExact(c.lineBuffer, packedRow, IMG_BAD_DATA);
      AppendPackedLine(c);
    }
    return;
  }
  TargaRows rows(in, t.depth / 8, p.Width, t.imageType >= 9);
  if (p.BitsPerPixel == 1) {
    StartOneBitPage(c, t.topFirst);
    for (uint32_t y = 0; y < p.Height; ++y) {
      Threshold(rows.Next(), p.Width, t.depth / 8, c.lineBuffer);
      AppendPackedLine(c);
    }
    return;
  }
  AllocPixels(c);
  if (t.imageType < 9 && t.depth == p.BitsPerPixel && c.rowBytes >= kDirectRowBytes) {
    // Uncompressed rows the page holds as they are: straight into the page.
    const ptrdiff_t stride = t.topFirst ? ptrdiff_t{c.rowStride} : -ptrdiff_t{c.rowStride};
    uint8_t* first = p.Bits + (t.topFirst ? 0 : size_t{p.Height - 1} * c.rowStride);
    if (!ReadRowsAt(c, dataAt, first, stride, c.rowBytes, p.Height)) Fail(IMG_BAD_DATA);
    return;
  }
  for (uint32_t y = 0; y < p.Height; ++y) {
    uint32_t row = t.topFirst ? y : p.Height - 1 - y;
    StoreRow(rows.Next(), p.Width, t.depth, p.Bits + size_t{row} * c.rowStride);
  }
}

}  // namespace img
