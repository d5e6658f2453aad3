#include "lines.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "memory.h"

namespace img {

namespace {
constexpr std::array<uint8_t, 256> MakeBitReverse() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReverseTable = MakeBitReverse();

// Big-endian 64 bits of the row from byte b; bytes past the row read as 0.
inline uint64_t Load64(const uint8_t* row, uint32_t nbytes, uint32_t b) {
  if (b + 8 <= nbytes) {
    uint64_t v;
    std::memcpy(&v, row + b, 8);
    return __builtin_bswap64(v);
  }
  uint64_t v = 0;
  for (uint32_t i = 0; i < 8 && b + i < nbytes; ++i) v |= uint64_t{row[b + i]} << (56 - 8 * i);
  return v;
}

}  // namespace

const uint8_t kBitReverse[256] = {
#define R(i) kBitReverseTable[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R16
#undef R4
#undef R
};

void ReverseBitOrder(uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) data[i] = kBitReverse[data[i]];
}

uint8_t* PackedToRunLine(const uint8_t* row, uint32_t width, uint8_t* out) {
  const uint32_t nbytes = (width + 7) / 8;
  uint32_t runStart = 0;
  uint64_t before = 1;  // the pixel left of the row counts as white
  // Each 64-pixel word yields all its colour changes at once: a pixel differs
  // from its left neighbour where the word and its shift by one differ.
  for (uint32_t b = 0; b < nbytes; b += 8) {
    const uint64_t w = Load64(row, nbytes, b);
    uint64_t changes = w ^ ((w >> 1) | (before << 63));
    before = w & 1;
    const uint32_t base = b * 8;
    if (width - base < 64) changes &= ~(~uint64_t{0} >> (width - base));  // padding bits never count
    while (changes) {
      const uint32_t z = static_cast<uint32_t>(__builtin_clzll(changes));
      out = PutRun(out, base + z - runStart);
      runStart = base + z;
      changes ^= (uint64_t{1} << 63) >> z;
    }
  }
  out = PutRun(out, width - runStart);
  // A run that ends exactly at the width while the padding bits continue in
  // the other colour is followed by a run of 0, as a word-wise scan gives.
  if (width % 8) {
    const uint8_t lastByte = row[nbytes - 1];
    const bool padWhite = (lastByte >> (7 - width % 8)) & 1;
    const bool lastWhite = (lastByte >> (8 - width % 8)) & 1;
    if (padWhite != lastWhite) *out++ = 0;
  }
  out[0] = out[1] = out[2] = 0;
  return out + 3;
}

uint8_t* ChangesToRunLine(const uint32_t* changes, size_t count, uint32_t width, uint8_t* out) {
  uint32_t prev = 0;
  for (size_t i = 0;; i += 2) {
    uint32_t a = i < count ? std::clamp(changes[i], prev, width) : width;
    uint32_t b = i + 1 < count ? std::clamp(changes[i + 1], a, width) : width;
    out = PutRun(out, a - prev);
    out = PutRun(out, b - a);
    prev = b;
    if (b >= width) break;
  }
  out[0] = out[1] = out[2] = 0;
  return out + 3;
}

size_t RunLineToChanges(const uint8_t* line, uint32_t width, uint32_t* changes) {
  size_t n = 0;
  uint32_t pos = 0;
  for (;;) {
    pos += GetRun(line);
    if (*line == 0 || pos >= width) break;
    changes[n++] = pos;
    uint32_t len = GetRun(line);
    pos = std::min(width, pos + len);
    if (pos >= width) break;
    changes[n++] = pos;
  }
  changes[n] = width;
  changes[n + 1] = width;
  changes[n + 2] = width;
  return n;
}

void ClearSpan(uint8_t* row, uint32_t start, uint32_t length) {
  if (length == 0) return;
  uint32_t end = start + length;  // exclusive
  uint32_t b0 = start >> 3, b1 = (end - 1) >> 3;
  uint8_t head = static_cast<uint8_t>(0xFF >> (start & 7));  // bits from start on
  uint8_t tail = static_cast<uint8_t>(0xFF << (7 - ((end - 1) & 7)));  // bits up to end-1
  if (b0 == b1) {
    row[b0] &= static_cast<uint8_t>(~(head & tail));
    return;
  }
  row[b0] &= static_cast<uint8_t>(~head);
  if (b1 > b0 + 1) std::memset(row + b0 + 1, 0, b1 - b0 - 1);
  row[b1] &= static_cast<uint8_t>(~tail);
}

void ClearRun(uint8_t* row, size_t rowBytes, uint32_t start, uint32_t length) {
  uint32_t b = start >> 3;
  if (length < 26 && b + 4 <= rowBytes) {
    uint32_t mask = static_cast<uint32_t>((~uint64_t{0} << (64 - length)) >> (32 + (start & 7)));
    uint32_t v;
    std::memcpy(&v, row + b, 4);
    v &= ~__builtin_bswap32(mask);
    std::memcpy(row + b, &v, 4);
  } else {
    ClearSpan(row, start, length);
  }
}

void ExpandRunLine(const uint8_t* line, uint8_t* row, uint32_t width) {
  const size_t rowBytes = (width + 7) / 8;
  ForEachBlackRun(line, width, [&](uint32_t pos, uint32_t len) { ClearRun(row, rowBytes, pos, len); });
}

size_t RunLineContentLength(const uint8_t* line) {
  const uint8_t* p = line;
  GetRun(p);  // the first white run may be 0
  while (*p != 0) GetRun(p);
  return static_cast<size_t>(p - line);
}

namespace {
void StoreLine(Ctx& c, uint8_t* line) {
  if (c.linesStored >= c.page.Height) Fail(IMG_BAD_DATA);
  PageLines(c.page)[c.lineIndex] = line;
  ++c.linesStored;
  if (c.topLineFirst) {
    --c.lineIndex;
  } else {
    ++c.lineIndex;
  }
}
}  // namespace

void AppendPackedRow(Ctx& c, const uint8_t* row) {
  EnsureRunSpace(c, MaxRunLineBytes(c.page.Width));
  uint8_t* line = c.runWritePos;
  c.runWritePos = PackedToRunLine(row, c.page.Width, line);
  StoreLine(c, line);
}

void AppendPackedLine(Ctx& c) { AppendPackedRow(c, c.lineBuffer); }

void AppendChanges(Ctx& c, const uint32_t* changes, size_t count) {
  EnsureRunSpace(c, MaxRunLineBytes(c.page.Width));
  uint8_t* line = c.runWritePos;
  c.runWritePos = ChangesToRunLine(changes, count, c.page.Width, line);
  StoreLine(c, line);
}

void AppendRunLine(Ctx& c, const uint8_t* src) {
  size_t n = RunLineContentLength(src);
  EnsureRunSpace(c, n + 8);
  uint8_t* line = c.runWritePos;
  std::memcpy(line, src, n);
  std::memset(line + n, 0, 3);
  c.runWritePos = line + n + 3;
  StoreLine(c, line);
}

void AppendBuiltLine(Ctx& c, uint8_t* end) {
  uint8_t* line = c.runWritePos;
  c.runWritePos = end;
  StoreLine(c, line);
}

void RepeatLastLine(Ctx& c) {
  if (c.linesStored == 0) Fail(IMG_BAD_DATA);
  uint32_t last = c.topLineFirst ? c.lineIndex + 1 : c.lineIndex - 1;
  StoreLine(c, PageLines(c.page)[last]);
}

uint32_t LinesStored(const Ctx& c) { return c.linesStored; }

void FillRemainingLinesWhite(Ctx& c) {
  if (c.linesStored >= c.page.Height) return;
  EnsureRunSpace(c, 16);
  uint8_t* white = c.runWritePos;
  uint32_t ch = 0;
  c.runWritePos = ChangesToRunLine(&ch, 0, c.page.Width, white);
  while (c.linesStored < c.page.Height) StoreLine(c, white);
}

void InvertPage(PageBitmap& page) {
  if (page.BitsPerPixel == 1) {
    uint8_t** lines = PageLines(page);
    for (uint32_t i = 0; i < page.Height; ++i) {
      uint8_t* line = lines[i];
      // A line shared by neighbouring entries is inverted once.
      if (i > 0 && line == lines[i - 1]) continue;
      size_t n = RunLineContentLength(line);
      if (line[0] != 0) {
        // A white run of 0 in front turns every old white run black.
        std::memmove(line + 1, line, n);
        line[0] = 0;
      } else {
        std::memmove(line, line + 1, n - 1);
        line[n - 1] = 0;
      }
    }
    return;
  }
  uint8_t* p;
  size_t n;
  if (page.BitsPerPixel == 24) {
    p = page.Bits;
    n = size_t{RowStrideFor(page.Width, 24)} * page.Height;
  } else {
    p = PagePalette(page);
    n = 768;
  }
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

void FlipRows(PageBitmap& page) {
  size_t stride = RowStrideFor(page.Width, page.BitsPerPixel);
  uint8_t* top = page.Bits;
  uint8_t* bottom = page.Bits + stride * (page.Height ? page.Height - 1 : 0);
  uint8_t tmp[256];
  while (top < bottom) {
    for (size_t off = 0; off < stride; off += sizeof tmp) {
      size_t k = std::min(sizeof tmp, stride - off);
      std::memcpy(tmp, top + off, k);
      std::memcpy(top + off, bottom + off, k);
      std::memcpy(bottom + off, tmp, k);
    }
    top += stride;
    bottom -= stride;
  }
}

}  // namespace img
