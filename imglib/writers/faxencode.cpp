// CCITT fax encoder: run lines to T.4 / T.6 codes.
#include "faxencode.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "../core/io.h"
#include "../core/lines.h"
#include "../readers/faxdecode.h"
#include "../readers/faxtables.h"

namespace img {

using namespace fax;

namespace {

// The write position in local variables while a line is coded.
struct BitWriter {
  uint8_t* base;
  size_t pos;
  unsigned bit;

  // One 32-bit OR per code: bit <= 7 and length <= 25 keep it in 32 bits.
  void Put(uint32_t value, unsigned length) {
    uint8_t* p = base + pos;
    uint32_t v;
    std::memcpy(&v, p, 4);
    v |= __builtin_bswap32(value << (32 - bit - length));
    std::memcpy(p, &v, 4);
    unsigned bits = bit + length;
    pos += bits >> 3;
    bit = bits & 7;
  }
  void Put(Code code) { Put(code.bits, code.length); }
  void AlignToByte() {
    if (bit) {
      ++pos;
      bit = 0;
    }
  }
};

BitWriter WriterOf(Ctx& c) { return {c.io.start, c.outPos, c.bitPos}; }
void Store(Ctx& c, const BitWriter& w) {
  c.outPos = w.pos;
  c.bitPos = w.bit;
}

template <bool kBlack>
inline void PutRun(BitWriter& w, uint32_t n) {
  const Code* term = kBlack ? kBlackTerminating : kWhiteTerminating;
  const Code* makeUp = kBlack ? kBlackMakeUp : kWhiteMakeUp;
  while (n >= 2560) {
    w.Put(makeUp[40]);
    n -= 2560;
  }
  if (n < 64) {
    w.Put(term[n]);
    return;
  }
  // Make-up and terminating code together: at most 13 + 12 bits.
  Code m = makeUp[n / 64], t = term[n % 64];
  w.Put(uint32_t{m.bits} << t.length | t.bits, m.length + t.length);
}

void MhLine(BitWriter& w, const uint8_t* line, uint32_t width) {
  uint32_t x = 0;           // pixels coded so far
  uint32_t bs = 0, be = 0;  // the black run not yet coded
  bool pending = false;
  auto flushPending = [&] {
    PutRun<false>(w, bs - x);
    PutRun<true>(w, be - bs);
    x = be;
  };
  ForEachBlackRun(line, width, [&](uint32_t pos, uint32_t len) {
    if (pending && pos == be) {  // a white run of 0 between two black runs
      be += len;
      return;
    }
    if (pending) flushPending();
    bs = pos;
    be = pos + len;
    pending = true;
  });
  if (pending) flushPending();
  if (x < width) PutRun<false>(w, width - x);
}

void T6Line(BitWriter& w, const uint32_t* cl, const uint32_t* rl, uint32_t width) {
  uint32_t a0 = 0;
  bool black = false;
  size_t i = 0, j = 0;  // a1 = cl[i]; b1 = rl[j], b2 = rl[j + 1]
  for (;;) {
    uint32_t a1 = cl[i];
    uint32_t b1 = rl[j], b2 = rl[j + 1];
    if (b2 < a1) {
      w.Put(kPass);
      a0 = b2;
      j += 2;
      continue;
    }
    int32_t d = static_cast<int32_t>(b1) - static_cast<int32_t>(a1);
    if (d >= -3 && d <= 3) {
      w.Put(kVertical[d + 3]);
      a0 = a1;
      if (a0 >= width) return;
      black = !black;
      ++i;
      j = j > 0 ? j - 1 : 1;
    } else {
      uint32_t a2 = cl[i + 1];
      w.Put(kHorizontal);
      if (black) {
        PutRun<true>(w, a1 - a0);
        PutRun<false>(w, a2 - a1);
      } else {
        PutRun<false>(w, a1 - a0);
        PutRun<true>(w, a2 - a1);
      }
      a0 = a2;
      if (a0 >= width) return;
      i += 2;
    }
    // a0 < width, so an entry of width always stops the search.
    while (rl[j] <= a0) j += 2;
  }
}

// A line of the width needs at most this many bytes in any coding (T.6: at
// most 7 bits a change plus 4 bits for every second reference change).
size_t MaxCodedLineBytes(uint32_t width) { return size_t{width} * 10 / 8 + 64; }

}  // namespace

void WriteFaxBytes(Ctx& c, size_t count, void*) {
  WriteChunk(c, c.io.start, count);
  c.outCount += count;
}

void PutBits(Ctx& c, uint32_t value, unsigned length) {
  BitWriter w = WriterOf(c);
  w.Put(value, length);
  Store(c, w);
}

void PutWhiteRun(Ctx& c, uint32_t n) {
  BitWriter w = WriterOf(c);
  PutRun<false>(w, n);
  Store(c, w);
}

void PutBlackRun(Ctx& c, uint32_t n) {
  BitWriter w = WriterOf(c);
  PutRun<true>(w, n);
  Store(c, w);
}

void CodeLineMh(Ctx& c, const uint8_t* line, uint32_t width) {
  BitWriter w = WriterOf(c);
  MhLine(w, line, width);
  Store(c, w);
}

size_t LineToChangeList(const uint8_t* line, uint32_t width, uint32_t* list) {
  size_t n = 0;
  ForEachBlackRun(line, width, [&](uint32_t pos, uint32_t len) {
    if (n > 0 && list[n - 1] == pos) {
      list[n - 1] = pos + len;  // joins a black run that ended here
    } else {
      list[n++] = pos;
      list[n++] = pos + len;
    }
  });
  if (n > 0 && list[n - 1] >= width) --n;  // a line that ends black
  for (size_t k = 0; k < 4; ++k) list[n + k] = width;
  return n;
}

void CodeLineT6(Ctx& c, const uint32_t* coding, const uint32_t* reference, uint32_t width) {
  BitWriter w = WriterOf(c);
  T6Line(w, coding, reference, width);
  Store(c, w);
}

void EncodeFaxPage(Ctx& c, FaxCoding coding, FaxFlush flush, void* user) {
  const PageBitmap& p = c.page;
  const uint32_t width = p.Width;
  uint8_t** table = PageLines(p);
  std::memset(c.io.start, 0, kIoBufferSize + 16);
  c.outPos = 0;
  c.bitPos = 0;
  const size_t lineBytes = MaxCodedLineBytes(width);
  const size_t mark = lineBytes < kIoBufferSize ? std::min(c.io.refillMark, kIoBufferSize - lineBytes) : 0;

  std::optional<FaxLines> lists;
  if (coding == FaxCoding::kG4) lists.emplace(width);
  uint32_t* cur = lists ? lists->coding : nullptr;
  uint32_t* ref = lists ? lists->reference : nullptr;
  if (ref) {
    for (size_t k = 0; k < 4; ++k) ref[k] = width;  // the imaginary white line
  }

  BitWriter w{c.io.start, 0, 0};
  for (uint32_t row = p.Height; row-- > 0;) {
    const uint8_t* line = table[row];
    switch (coding) {
      case FaxCoding::kMh:
        MhLine(w, line, width);
        w.AlignToByte();
        break;
      case FaxCoding::kG3:
        w.Put(kEol);
        MhLine(w, line, width);
        break;
      case FaxCoding::kG4:
        LineToChangeList(line, width, cur);
        T6Line(w, cur, ref, width);
        std::swap(cur, ref);
        break;
    }
    if (w.pos >= mark) {
      // The complete bytes go out; the partly filled one starts the buffer.
      flush(c, w.pos, user);
      uint8_t partial = c.io.start[w.pos];
      std::memset(c.io.start, 0, w.pos + 1);
      c.io.start[0] = partial;
      w.pos = 0;
    }
  }
  if (coding == FaxCoding::kG3) {
    for (int k = 0; k < 6; ++k) w.Put(kEol);
  } else if (coding == FaxCoding::kG4) {
    w.Put(kEol);
    w.Put(kEol);
  }
  Store(c, w);
}

}  // namespace img
