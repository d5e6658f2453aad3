// TIFF writers: uncompressed, CCITT MH, G3 and G4, and PackBits. The file
// layout lives in WriteTiffFile, which the LZW writer shares.
#include "tiff.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "faxencode.h"
#include "packed_rows.h"
#include "writers.h"

namespace img {

namespace {

enum : uint16_t { kShort = 3, kLong = 4, kRational = 5 };

struct HeaderWriter {
  uint8_t* b;
  size_t at = 0;
  void U16(uint32_t v) {
    StoreLe16(b + at, v);
    at += 2;
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // SHORT values sit in the first two bytes of the value field.
  void Entry(uint32_t tag, uint16_t type, uint32_t count, uint32_t value) {
    U16(tag);
    U16(type);
    U32(count);
    if (type == kShort && count == 1) {
      U16(value);
      U16(0);
    } else {
      U32(value);
    }
  }
  // A size: SHORT as the layout has it; LONG for a height beyond 65535,
  // which a SHORT would cut.
  void Size(uint32_t tag, uint32_t v) { Entry(tag, v > 0xFFFF ? kLong : kShort, 1, v); }
};

constexpr size_t kMaxHeader = 198 + 6 * 256;

// The header (and colour map) of the working page; returns its length.
size_t BuildHeader(const Ctx& c, uint32_t compression, uint32_t byteCount, uint8_t* out) {
  const PageBitmap& p = c.page;
  HeaderWriter h{out};
  h.U16(0x4949);  // "II"
  h.U16(42);
  h.U32(8);
  if (p.BitsPerPixel == 24) {
    h.U16(13);
    h.Entry(254, kLong, 1, 0);
    h.Size(256, p.Width);
    h.Size(257, p.Height);
    h.Entry(258, kShort, 3, 186);
    h.Entry(259, kShort, 1, compression);
    h.Entry(262, kShort, 1, 2);
    h.Entry(273, kLong, 1, 192);
    h.Entry(277, kShort, 1, 3);
    h.Entry(278, kLong, 1, p.Height);
    h.Entry(279, kLong, 1, byteCount);
    h.Entry(282, kRational, 1, 170);
    h.Entry(283, kRational, 1, 178);
    h.Entry(296, kShort, 1, 2);
    h.U32(0);
    h.U32(p.XResolution);
    h.U32(1);
    h.U32(p.YResolution);
    h.U32(1);
    h.U16(8);
    h.U16(8);
    h.U16(8);
    return h.at;  // 192
  }
  const bool palette = p.BitsPerPixel != 1;
  const uint32_t entries = palette ? 1u << p.BitsPerPixel : 0;
  // CCITT pages are white-is-zero, as fax data is; the others black-is-zero.
  const bool fax = compression == 2 || compression == 3 || compression == 4;
  h.U16(14);
  h.Entry(254, kLong, 1, 0);
  h.Size(256, p.Width);
  h.Size(257, p.Height);
  h.Entry(258, kShort, 1, p.BitsPerPixel);
  h.Entry(259, kShort, 1, compression);
  h.Entry(262, kShort, 1, palette ? 3 : fax ? 0 : 1);
  if (!palette) h.Entry(266, kShort, 1, 1);
  h.Entry(273, kLong, 1, static_cast<uint32_t>(198 + 6 * entries));
  h.Entry(277, kShort, 1, 1);
  h.Entry(278, kLong, 1, p.Height);
  h.Entry(279, kLong, 1, byteCount);
  h.Entry(282, kRational, 1, 182);
  h.Entry(283, kRational, 1, 190);
  h.Entry(296, kShort, 1, 2);
  if (palette) h.Entry(320, kShort, 3 * entries, 198);
  h.U32(0);
  h.U32(p.XResolution);
  h.U32(1);
  h.U32(p.YResolution);
  h.U32(1);
  if (palette) {
    // All red values, then all green, then all blue; the palette is
    // blue, green, red. Each value is component x 256 + 255, but for an
    // all-black palette: libtiff takes a map of values all under 256 for an
    // 8-bit map and would show 0x00FF as white, so that one is all zeros.
    const uint8_t* pal = PagePalette(p);
    const bool black = std::all_of(pal, pal + 3 * size_t{entries}, [](uint8_t v) { return v == 0; });
    for (int channel : {2, 1, 0})
      for (uint32_t e = 0; e < entries; ++e) h.U16(black ? 0 : pal[3 * e + channel] * 256u + 255u);
  }
  return h.at;
}

uint32_t UncompressedBytes(const PageBitmap& p) {
  uint64_t row = p.BitsPerPixel == 1 ? (p.Width + 7) / 8 : RowBytesFor(p.Width, p.BitsPerPixel);
  return static_cast<uint32_t>(row * p.Height);
}

void RawStrip(Ctx& c) {
  const PageBitmap& p = c.page;
  if (p.BitsPerPixel == 1) {
    PutPackedRows(c, (p.Width + 7) / 8, false);
    return;
  }
  ComputeRowSizes(c);
  if (p.BitsPerPixel == 24) {
    // Blue, green, red in the page; exchanged straight into batches of about
    // 1 MB. The kernel keeps large writes in large page-cache folios, which
    // cost less to fill, to write out and to drop when the file is replaced
    // than those of 64 KB writes: a 36 MB page saves in two thirds of the
    // time. (2 to 8 MB batches measured no better.)
    constexpr size_t kBatchBytes = size_t{1} << 20;
    const uint32_t batch = static_cast<uint32_t>(std::clamp<size_t>(kBatchBytes / c.rowBytes, 1, p.Height));
    std::unique_ptr<uint8_t, void (*)(void*)> block(static_cast<uint8_t*>(AllocWorkBlock(size_t{batch} * c.rowBytes)),
                                                    FreeBlock);
    if (!block) Fail(IMG_NO_MEMORY);
    FlushOutput(c);
    for (uint32_t y = 0; y < p.Height;) {
      const uint32_t n = std::min(batch, p.Height - y);
      for (uint32_t k = 0; k < n; ++k, ++y)
        SwapRedBlue(p.Bits + size_t{y} * c.rowStride, p.Width, block.get() + size_t{k} * c.rowBytes);
      WriteChunk(c, block.get(), size_t{n} * c.rowBytes);
      c.outCount += size_t{n} * c.rowBytes;
    }
    return;
  }
  if (c.rowBytes >= kDirectRowBytes) {
    WriteRows(c, p.Bits, c.rowStride, c.rowBytes, p.Height);
    return;
  }
  TiffRows rows(c);
  for (uint32_t y = 0; y < p.Height; ++y) PutBytes(c, rows.Row(y), rows.Bytes());
  FlushOutput(c);
}

void PackBitsStrip(Ctx& c) {
  TiffRows rows(c);
  for (uint32_t y = 0; y < c.page.Height; ++y) {
    PackBitsRow(c, rows.Row(y), rows.Bytes());
    FlushIfPastMark(c);
  }
  FlushOutput(c);
}

template <FaxCoding kCoding>
void FaxStrip(Ctx& c) {
  EncodeFaxPage(c, kCoding);
  size_t rest = c.outPos;
  if (kCoding == FaxCoding::kG4) {
    ++rest;  // one more byte in every case, zero when EOFB ended on a byte boundary
  } else if (kCoding == FaxCoding::kMh) {
    // NOTE: one zero byte after the last line. libtiff's modified Huffman
    // decoder misreads a last line whose codes end exactly at the end of the
    // strip ("Line length mismatch"); the byte is never read as a row.
    ++rest;
  } else if (c.bitPos != 0) {
    ++rest;
  }
  WriteChunk(c, c.io.start, rest);
  c.outCount += rest;
  c.outPos = 0;
  c.bitPos = 0;
}

}  // namespace

TiffRows::TiffRows(Ctx& c) : c_(c) {
  const PageBitmap& p = c.page;
  ComputeRowSizes(c);
  bytes_ = p.BitsPerPixel == 1 ? (p.Width + 7) / 8 : c.rowBytes;
  if (p.BitsPerPixel == 24) {
    scratch_ = static_cast<uint8_t*>(AllocBlock(bytes_));
    if (!scratch_) Fail(IMG_NO_MEMORY);
  }
}

TiffRows::~TiffRows() { FreeBlock(scratch_); }

const uint8_t* TiffRows::Row(uint32_t y) {
  const PageBitmap& p = c_.page;
  if (p.BitsPerPixel == 1) {
    std::memset(c_.lineBuffer, 0xFF, bytes_ + 4);
    ExpandRunLine(PageLines(p)[p.Height - 1 - y], c_.lineBuffer, p.Width);
    return c_.lineBuffer;
  }
  const uint8_t* row = p.Bits + size_t{y} * c_.rowStride;
  if (p.BitsPerPixel != 24) return row;
  SwapRedBlue(row, p.Width, scratch_);
  return scratch_;
}

namespace {

// The scans below read eight bytes as one little-endian word.
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t kOnes = 0x0101010101010101ull;

uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The index of the lowest zero byte of v (little-endian order), 8 when none.
// Borrows only run upwards from a zero byte, so the lowest flag is exact.
unsigned FirstZeroByte(uint64_t v) {
  const uint64_t zero = (v - kOnes) & ~v & (kOnes << 7);
  return zero ? static_cast<unsigned>(std::countr_zero(zero)) / 8 : 8;
}

// How many bytes from i (< n) equal row[i]; eight compared at a time.
size_t RunLength(const uint8_t* row, size_t i, size_t n) {
  const uint64_t fill = row[i] * kOnes;
  size_t r = 1;
  while (i + r + 8 <= n) {
    const uint64_t diff = Load64(row + i + r) ^ fill;
    if (diff != 0) return r + static_cast<size_t>(std::countr_zero(diff)) / 8;
    r += 8;
  }
  while (i + r < n && row[i + r] == row[i]) ++r;
  return r;
}

// The literal's length from i: up to the first pair of equal neighbours, or
// up to the last byte of the row.
size_t LiteralLength(const uint8_t* row, size_t i, size_t n) {
  size_t k = 0;
  while (i + k + 9 <= n) {
    const unsigned at = FirstZeroByte(Load64(row + i + k) ^ Load64(row + i + k + 1));
    if (at < 8) return k + at;
    k += 8;
  }
  while (i + k + 1 < n && row[i + k] != row[i + k + 1]) ++k;
  if (i + k + 1 >= n) k = n - i - 1;
  return k;
}

// Bit j set where row[j] equals row[j + 1], j = 0..63 (reads 65 bytes).
uint64_t EqualPairs(const uint8_t* row) {
  constexpr uint64_t kLow7 = kOnes * 0x7F;
  uint64_t pairs = 0;
  for (unsigned w = 0; w < 8; ++w) {
    const uint64_t diff = Load64(row + 8 * w) ^ Load64(row + 8 * w + 1);
    // Exact per byte (no borrows): the top bit of each byte that is zero,
    // then those eight bits gathered into one byte.
    const uint64_t zero = ~(((diff & kLow7) + kLow7) | diff) & (kOnes << 7);
    pairs |= (((zero >> 7) * 0x0102040810204080ull) >> 56) << (8 * w);
  }
  return pairs;
}

// The codes of at most 16 bytes from i, while 65 bytes of the row and 17 of
// the buffer are left: a run where row[i] equals its neighbour, else a literal
// up to the first equal pair, as the long way below decides. The pairs come
// from 64 bytes at a time, so that one code waits only on the bit scan of the
// code before; each stores the code and the 16 bytes from i (a repeat code
// needs only the first) and moves on by its own lengths, without a branch on
// which code it is. Returns where it stopped: at a code of more than 16
// bytes, or near the row's or the buffer's end.
size_t ShortPackBitsCodes(Ctx& c, const uint8_t* row, size_t i, size_t n) {
  uint8_t* o = OutPtr(c);
  const uint8_t* oLast = c.io.start + kIoBufferSize - 17;
  size_t base = i;
  uint64_t pairs = n - i >= 65 ? EqualPairs(row + i) : 0;
  while (o <= oLast) {
    if (i - base > 47) {
      if (n - i < 65) break;
      base = i;
      pairs = EqualPairs(row + i);
    }
    const uint64_t ahead = pairs >> (i - base);
    const uint32_t next16 = static_cast<uint32_t>(ahead & 0xFFFF);
    if (next16 == 0 || next16 == 0xFFFF) break;
    const bool run = ahead & 1;
    // A run of j + 1 bytes, or a literal of j bytes (j >= 1: row[i] differs from row[i + 1]).
    const uint32_t j = static_cast<uint32_t>(std::countr_zero(run ? ~ahead : ahead));
    o[0] = static_cast<uint8_t>(run ? 256 - j : j - 1);
    std::memcpy(o + 1, row + i, 16);
    o += run ? 2 : j + 1;
    i += run ? j + 1 : j;
  }
  c.outPos = static_cast<size_t>(o - c.io.start);
  return i;
}

}  // namespace

void PackBitsRow(Ctx& c, const uint8_t* row, size_t n) {
  // Codes go straight into the buffer; none is longer than 129 bytes, so
  // room for one is made before each.
  auto room = [&c](size_t k) -> uint8_t* {
    if (c.outPos + k > kIoBufferSize) FlushOutput(c);
    uint8_t* o = OutPtr(c);
    c.outPos += k;
    return o;
  };
  auto repeat = [&](uint8_t code, uint8_t b) {
    uint8_t* o = room(2);
    o[0] = code;
    o[1] = b;
  };
  size_t i = 0;
  auto literal = [&](size_t k) {  // k >= 1 bytes from i
    uint8_t* o = room(k + 1);
    o[0] = static_cast<uint8_t>(k - 1);
    std::memcpy(o + 1, row + i, k);
    i += k;
  };
  while (n - i >= 2) {
    i = ShortPackBitsCodes(c, row, i, n);
    if (n - i < 2) break;
    if (row[i] == row[i + 1]) {
      size_t r = RunLength(row, i, n);
      const uint8_t b = row[i];
      for (; r >= 128; r -= 128, i += 128) repeat(0x81, b);
      if (r >= 2) {
        repeat(static_cast<uint8_t>(257 - r), b);
        i += r;
      } else if (r == 1) {
        literal(1);
      }
      continue;
    }
    // A literal stops before the first pair of equal neighbours, or before
    // the last byte.
    size_t k = LiteralLength(row, i, n);
    while (k >= 128) {
      literal(128);
      k -= 128;
    }
    if (k > 0) literal(k);
  }
  if (n - i == 1) literal(1);
}

void WriteTiffFile(Ctx& c, uint32_t compression, TiffStripWriter strip) {
  uint8_t header[kMaxHeader];
  const uint32_t raw = UncompressedBytes(c.page);
  size_t length = BuildHeader(c, compression, raw, header);
  PutBytes(c, header, length);
  FlushOutput(c);
  c.outCount = 0;
  strip(c);
  if (c.outCount != raw) {
    length = BuildHeader(c, compression, static_cast<uint32_t>(c.outCount), header);
    SeekFile(c, 0, 0);
    WriteChunk(c, header, length);
  }
}

void SaveTiffRaw(Ctx& c) { WriteTiffFile(c, 1, RawStrip); }
void SaveTiffMh(Ctx& c) { WriteTiffFile(c, 2, FaxStrip<FaxCoding::kMh>); }
void SaveTiffG3(Ctx& c) { WriteTiffFile(c, 3, FaxStrip<FaxCoding::kG3>); }
void SaveTiffG4(Ctx& c) { WriteTiffFile(c, 4, FaxStrip<FaxCoding::kG4>); }
void SaveTiffPackBits(Ctx& c) { WriteTiffFile(c, 32773, PackBitsStrip); }

}  // namespace img
