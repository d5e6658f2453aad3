// Photo CD plane doubling and the Huffman-coded residuals that turn a doubled
// base image into the 4base and 16base resolutions.
#include <cstring>

#include "../core/cursor.h"
#include "../core/io.h"
#include "photocd.h"

namespace img {

namespace {

inline uint8_t Mean2(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// Reads the residual stream most significant bit first through the I/O
// buffer, refilling from the first unconsumed byte past the refill mark.
class ResidualBits {
 public:
  ResidualBits(Ctx& c, uint64_t offset) : c_(c) { Fill(offset); }

  bool AtEnd() const { return pos_ >= uint64_t{len_} * 8; }
  // The next 32 bits (zeros past the end of the file).
  uint32_t Peek() const {
    size_t byte = static_cast<size_t>(pos_ >> 3);
    uint64_t v;
    std::memcpy(&v, c_.io.start + byte, 8);  // the buffer has slack, zeroed past the data
    v = __builtin_bswap64(v);
    return static_cast<uint32_t>((v << (pos_ & 7)) >> 32);
  }
  void Skip(uint32_t n) { pos_ += n; }
  void MaybeRefill() {
    if ((pos_ >> 3) >= c_.io.refillMark && len_ == kIoBufferSize) {
      uint64_t byte = pos_ >> 3;
      unsigned bit = static_cast<unsigned>(pos_ & 7);
      Fill(base_ + byte);
      pos_ = bit;
    }
  }
  // File offset of the byte after the last bit consumed.
  uint64_t FilePos() const { return base_ + (pos_ + 7) / 8; }

 private:
  void Fill(uint64_t at) {
    base_ = at;
    len_ = ReadChunkAt(c_, at, kIoBufferSize);
    pos_ = 0;
  }

  Ctx& c_;
  uint64_t base_ = 0;
  size_t len_ = 0;
  uint64_t pos_ = 0;  // bit position in the buffer
};

constexpr uint64_t kSector = 2048;
constexpr uint64_t SectorAfter(uint64_t pos) { return (pos + kSector - 1) / kSector * kSector; }

// Row header plane codes: 0 luminance, 2 first chrominance, 1 and 3 the second.
constexpr int kPlaneOfCode[4] = {0, 2, 1, 2};

}  // namespace

void DoublePlane(PcdPlane& p) {
  const uint32_t w = p.width, h = p.height, W = 2 * w, H = 2 * h;
  uint8_t* d = p.data;
  // Even rows from the last to the first, right to left, so that no input
  // pixel is overwritten before it is used.
  for (uint32_t r = h; r-- > 0;) {
    const uint8_t* in = d + size_t{r} * w;
    uint8_t* out = d + size_t{2 * r} * W;
    uint8_t last = in[w - 1];
    out[W - 1] = out[W - 2] = last;
    for (uint32_t j = w - 1; j-- > 0;) {
      uint8_t a = in[j], b = in[j + 1];
      out[2 * j + 1] = Mean2(a, b);
      out[2 * j] = a;
    }
  }
  // Odd rows between them: vertical means on the sample columns, the mean of
  // the four diagonal samples between them.
  for (uint32_t r = 0; r + 1 < h; ++r) {
    const uint8_t* a = d + size_t{2 * r} * W;
    const uint8_t* c = a + 2 * size_t{W};
    uint8_t* o = d + size_t{2 * r + 1} * W;
    for (uint32_t x = 0; x + 2 < W; x += 2) {
      o[x] = Mean2(a[x], c[x]);
      o[x + 1] = static_cast<uint8_t>((a[x] + a[x + 2] + c[x] + c[x + 2] + 2) >> 2);
    }
    o[W - 2] = Mean2(a[W - 2], c[W - 2]);
    o[W - 1] = Mean2(a[W - 1], c[W - 1]);
  }
  std::memcpy(d + size_t{H - 1} * W, d + size_t{H - 2} * W, W);
  p.width = W;
  p.height = H;
}

void ReadPcdHuffman(Ctx& c, uint64_t offset, PcdHuffman* tables, int count) {
  uint8_t raw[4096];
  size_t got = ReadAt(c, offset, raw, sizeof raw);
  Cursor in(raw, got, IMG_BAD_DATA);
  for (int t = 0; t < count; ++t) {
    uint16_t* e = tables[t].entry;
    std::memset(e, 0, sizeof tables[t].entry);
    uint32_t codes = in.U8() + 1u;
    for (uint32_t i = 0; i < codes; ++i) {
      uint32_t length = in.U8() + 1u;
      uint32_t code = in.U16BE();
      uint8_t value = in.U8();
      // A code longer than the 12-bit window cannot be looked up; data that
      // uses it ends its row at that point (an entry of length 0).
      if (length > 12) continue;
      uint32_t first = (code >> (16 - length)) << (12 - length);
      uint32_t n = 1u << (12 - length);
      for (uint32_t k = 0; k < n; ++k) e[first + k] = static_cast<uint16_t>(value | length << 8);
    }
  }
}

uint64_t DecodePcdResiduals(Ctx& c, uint64_t offset, PcdPlane* const planes[3], const PcdHuffman* const tables[3],
                            uint32_t height) {
  ResidualBits bits(c, offset);
  const uint16_t* table = nullptr;
  uint8_t* row = nullptr;  // null: no row to add to; look for the next sync
  uint32_t count = 0, rowWidth = 0;
  for (;;) {
    bits.MaybeRefill();
    // NOTE: data that never reaches its end marker ends with the file; the
    // residuals added so far stay.
    if (bits.AtEnd()) return SectorAfter(bits.FilePos());
    uint32_t w = bits.Peek();
    if ((w >> 9) == 0x7FFFFF) {  // sync: 23 ones (and a zero)
      bits.Skip(24);
      uint32_t header = bits.Peek() >> 16;
      bits.Skip(16);
      uint32_t rowNo = (header >> 1) & 0x1FFF;
      if (rowNo == height) return SectorAfter(bits.FilePos());
      int plane = kPlaneOfCode[header >> 14];
      PcdPlane* p = planes[plane];
      uint32_t r = plane ? rowNo / 2 : rowNo;
      // Rows of planes that are not decoded, and row numbers outside their
      // plane, are skipped up to the next sync.
      row = nullptr;
      if (p && tables[plane] && r < p->height) {
        table = tables[plane]->entry;
        row = p->data + size_t{r} * p->width;
        rowWidth = p->width;
        count = 0;
      }
      continue;
    }
    if (!row) {
      bits.Skip(1);
      continue;
    }
    uint16_t e = table[w >> 20];
    uint32_t length = e >> 8;
    if (length == 0) {  // no such code: the row ends here
      row = nullptr;
      bits.Skip(1);
      continue;
    }
    if (count >= rowWidth) Fail(IMG_BAD_DATA);
    row[count++] += static_cast<uint8_t>(e);
    bits.Skip(length);
  }
}

}  // namespace img
