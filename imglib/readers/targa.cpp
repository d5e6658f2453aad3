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

// Packets of at most 16 one-byte pixels, most packets of a photo's rows:
// each stores 16 bytes, the raw packet's or its repeated byte blended
// without a branch on which, and moves on by its own length. Only while the
// row has more than 16 bytes left (a packet never ends the row here, and no
// store passes its end) and 17 bytes are in hand; stops at the first longer
// packet.
void ShortBytePackets(const uint8_t*& src, const uint8_t* srcEnd, uint8_t*& dst, const uint8_t* dstEnd) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint8_t* p = src;
  uint8_t* o = dst;
  while (srcEnd - p > 16 && dstEnd - o > 16) {
    const uint32_t head = p[0];
    if ((head & 0x7F) > 15) break;
    const uint64_t raw = head < 128 ? ~uint64_t{0} : 0;
    uint64_t lo, hi;
    std::memcpy(&lo, p + 1, 8);
    std::memcpy(&hi, p + 9, 8);
    const uint64_t fill = p[1] * kOnes;
    lo = (lo & raw) | (fill & ~raw);
    hi = (hi & raw) | (fill & ~raw);
    std::memcpy(o, &lo, 8);
    std::memcpy(o + 8, &hi, 8);
    const size_t length = (head & 0x7F) + 1;
    o += length;
    p += raw ? length + 1 : 2;
  }
  src = p;
  dst = o;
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
    NextInto(row_.data());
    return row_.data();
  }

  // The same into dst, which holds the row's bytes and no more.
  void NextInto(uint8_t* dst) {
    if (!rle_) {
      in_.ReadExact(dst, rowBytes_, IMG_BAD_DATA);
      return;
    }
    uint8_t* const end = dst + rowBytes_;
    uint8_t* d = dst;
    while (d < end) {
      if (left_ == 0) {
        const uint8_t*& p = in_.Cursor();
        if (pb_ == 1) {
          ShortBytePackets(p, in_.End(), d, end);
          if (d == end) break;
        }
        if (WholePacketInHand(p, d, end)) continue;
        uint8_t head = in_.Byte(IMG_BAD_DATA);
        left_ = (head & 0x7Fu) + 1;
        repeat_ = (head & 0x80) != 0;
        if (repeat_) in_.ReadExact(pixel_, pb_, IMG_BAD_DATA);
      }
      uint32_t take = std::min<uint32_t>(left_, static_cast<uint32_t>((end - d) / pb_));
      if (repeat_) {
        Repeat(d, take);
      } else {
        in_.ReadExact(d, size_t{take} * pb_, IMG_BAD_DATA);
      }
      d += size_t{take} * pb_;
      left_ -= take;
    }
  }

 private:
  // A packet whose bytes are all in hand and that ends inside the row is
  // taken from the buffer at once; false (nothing taken) otherwise.
  bool WholePacketInHand(const uint8_t*& p, uint8_t*& d, const uint8_t* end) {
    const size_t inHand = static_cast<size_t>(in_.End() - p);
    if (inHand == 0) return false;
    const uint32_t count = (p[0] & 0x7Fu) + 1;
    const size_t bytes = size_t{count} * pb_;
    if (bytes > static_cast<size_t>(end - d)) return false;
    if (p[0] & 0x80) {
      if (inHand < 1 + pb_) return false;
      std::memcpy(pixel_, p + 1, pb_);
      Repeat(d, count);
      p += 1 + pb_;
    } else {
      if (inHand < 1 + bytes) return false;
      std::memcpy(d, p + 1, bytes);
      p += 1 + bytes;
    }
    d += bytes;
    return true;
  }

  void Repeat(uint8_t* d, uint32_t count) const {
    if (pb_ == 1) {
      std::memset(d, pixel_[0], count);
    } else {
      for (uint32_t i = 0; i < count; ++i) std::memcpy(d + i * pb_, pixel_, pb_);
    }
  }

  ByteStream& in_;
  const uint32_t pb_;
  const size_t rowBytes_;
  const bool rle_;
  std::vector<uint8_t> row_;
  uint32_t left_ = 0;
  bool repeat_ = false;
  uint8_t pixel_[4] = {};
};

// File pixels of 16 or 32 bits into a 24-bit page row.
void StoreRow(const uint8_t* src, uint32_t width, uint32_t depth, uint8_t* dst) {
  switch (depth) {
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
  // Pixels the page holds as they are go straight into it.
  const bool asTheyAre = t.depth == p.BitsPerPixel;
  for (uint32_t y = 0; y < p.Height; ++y) {
    uint32_t row = t.topFirst ? y : p.Height - 1 - y;
    uint8_t* dst = p.Bits + size_t{row} * c.rowStride;
    if (asTheyAre) {
      rows.NextInto(dst);
    } else {
      StoreRow(rows.Next(), p.Width, t.depth, dst);
    }
  }
}

}  // namespace img
