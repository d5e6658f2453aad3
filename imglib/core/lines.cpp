#include "lines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>


#include "memory.h"
#include "runbytes.h"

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

size_t RunLineContentLength(const uint8_t* line) {
  const uint8_t* p = line;
  GetRun(p);  // the first white run may be 0
  for (;;) {
#if defined(__SSE2__)
    // Sixteen one-byte runs, none of them 0, at a time: a dithered line is
    // little else, and a step per run waits on the one before it.
    __m128i v;
    while (LoadSixteen(p, v) && (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) == 0)
      p += 16;
#endif
    if (*p == 0) break;
    GetRun(p);
  }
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

namespace {
// AppendPackedRow's memory of the row it stored last and where its line lies.
struct PackedHistory {
  uint8_t row[(kMaxOneBitWidth + 7) / 8];
  const uint8_t* line;
  uint32_t width;
};
}  // namespace

PackedRowMemory::~PackedRowMemory() { delete static_cast<PackedHistory*>(memory); }

void AppendPackedRows(Ctx& c, const uint8_t* rows, size_t count, size_t stride) {
  const uint32_t width = c.page.Width;
  const size_t rowBytes = (width + 7) / 8;
  // Blank rows and rows that repeat the one before are common in documents:
  // while the last line stored is this function's and ends where the next
  // goes, the same row again copies it. The row before is the previous one
  // of the batch, or the kept copy of the last row of the batch before.
  // Without the memory (it is small, and only a help) every row is encoded.
  if (!c.packedRows.memory) c.packedRows.memory = new (std::nothrow) PackedHistory();
  auto* h = static_cast<PackedHistory*>(c.packedRows.memory);
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* row = rows + k * stride;
    const uint8_t* before = k > 0 ? row - stride : h && h->width == width ? h->row : nullptr;
    EnsureRunSpace(c, MaxRunLineBytes(width));
    uint8_t* line = c.runWritePos;
    const bool lastIsOurs = h && c.packedRows.stored != 0 && c.packedRows.stored == c.linesStored &&
                            c.packedRows.lineEnd == line;
    if (lastIsOurs && before && std::memcmp(row, before, rowBytes) == 0) {
      const size_t n = static_cast<size_t>(line - h->line);
      std::memcpy(line, h->line, n);
      c.runWritePos = line + n;
    } else {
      c.runWritePos = PackedToRunLine(row, width, line);
    }
    if (h) h->line = line;
    StoreLine(c, line);
    c.packedRows.stored = c.linesStored;
    c.packedRows.lineEnd = c.runWritePos;
  }
  if (h && count > 0) {
    std::memcpy(h->row, rows + (count - 1) * stride, rowBytes);
    h->width = width;
  }
}

void AppendPackedRow(Ctx& c, const uint8_t* row) { AppendPackedRows(c, row, 1, 0); }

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
