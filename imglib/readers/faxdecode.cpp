// CCITT fax decoder. Codes are looked up in the tables of faxtables.h on a
// 16-bit window of a 64-bit bit accumulator; lines are held as change lists
// (the positions where the colour changes, the first being the first black
// pixel, then at least four entries of Width) and stored with AppendChanges.
#include "faxdecode.h"

#include <algorithm>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "faxtables.h"

namespace img {

using namespace fax;

bool MemoryFaxSource::Next(const uint8_t*& data, size_t& size) {
  if (size_ == 0) return false;
  data = data_;
  size = size_;
  size_ = 0;
  return true;
}

bool FileFaxSource::Next(const uint8_t*& data, size_t& size) {
  if (left_ == 0 || next_ >= c_.fileSize) return false;
  Span s;
  if (first_) {
    first_ = false;
    s = PositionWindow(c_, next_);
  } else {
    c_.io.bufferFilePos = next_;
    ReadChunkAt(c_, next_, kIoBufferSize);
    s = BufferData(c_);
  }
  if (s.size == 0) return false;
  size = static_cast<size_t>(std::min<uint64_t>(s.size, left_));
  data = s.data;
  next_ += size;
  left_ -= size;
  return true;
}

namespace {

constexpr size_t kSentinels = 4;

uint32_t* AllocTransitions(uint32_t width) {
  auto* p = static_cast<uint32_t*>(AllocBlock((size_t{width} + 8) * sizeof(uint32_t)));
  if (!p) Fail(IMG_NO_MEMORY);
  return p;
}

}  // namespace

FaxLines::FaxLines(uint32_t width) : coding(AllocTransitions(width)), reference(nullptr) {
  reference = static_cast<uint32_t*>(AllocBlock((size_t{width} + 8) * sizeof(uint32_t)));
  if (!reference) {
    FreeBlock(coding);
    Fail(IMG_NO_MEMORY);
  }
}

FaxLines::~FaxLines() {
  FreeBlock(coding);
  FreeBlock(reference);
}

namespace {

// The data ran out: the decoder consumed bits the source did not have.
struct OutOfData {};

// MSB-first bits of the source's pieces. Past the end it delivers zero bits
// (which decode only as fill bits or invalid codes) and counts them; a
// refill that finds some of them consumed throws OutOfData, and PastEnd()
// tells a caller at once.
// MSB-first bits of the source's pieces. Past the end it delivers zero bits
// (which decode only as fill bits or invalid codes) and counts them; a
// refill that finds some of them consumed throws OutOfData, and PastEnd()
// tells a caller at once. It is a small value: the line decoders work on a
// local copy, which the compiler keeps in registers.
class BitReader {
 public:
  explicit BitReader(FaxSource& src) : src_(&src) {}

  // At least 32 bits in hand.
  void Fill() {
    if (cnt_ >= 32) return;
    if (end_ - p_ >= 8) {
      // Eight bytes at once; the bytes only partly counted are loaded again
      // next time, into the same bit positions.
      uint64_t v;
      std::memcpy(&v, p_, 8);
      acc_ |= __builtin_bswap64(v) >> cnt_;
      p_ += (63 - cnt_) >> 3;
      cnt_ |= 56;
      return;
    }
    *this = SlowFill(*this);
  }
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(acc_ >> (64 - n)); }
  void Skip(unsigned n) {
    acc_ <<= n;
    cnt_ -= n;
  }
  bool PastEnd() const { return cnt_ < pad_; }
  // At least n bits of the data itself in hand (n <= 32, after Fill).
  bool Has(unsigned n) const { return cnt_ - pad_ >= static_cast<int64_t>(n); }
  void AlignToByte() { Skip(static_cast<unsigned>(cnt_ & 7)); }

 private:
  __attribute__((noinline)) static BitReader SlowFill(BitReader r) {
    while (r.cnt_ <= 56) {
      if (r.p_ == r.end_) {
        // The cursor takes a piece only when the source says it has one.
        const uint8_t* data = nullptr;
        size_t size = 0;
        if (!r.done_ && r.src_->Next(data, size) && size > 0) {
          r.p_ = data;
          r.end_ = data + size;
          continue;
        }
        r.done_ = true;
        if (r.PastEnd()) throw OutOfData{};
        r.pad_ += 8;
        r.cnt_ += 8;
        continue;
      }
      r.acc_ |= uint64_t{*r.p_++} << (56 - r.cnt_);
      r.cnt_ += 8;
    }
    return r;
  }

  // The counts are 64-bit so that they cannot alias the 32-bit change lists.
  FaxSource* src_;
  const uint8_t* p_ = nullptr;
  const uint8_t* end_ = nullptr;
  uint64_t acc_ = 0;  // next bits, left-aligned
  int64_t cnt_ = 0;   // bits in acc_ (the zero bits past the end included)
  int64_t pad_ = 0;   // zero bits appended past the end
  bool done_ = false;
};

// Sums of make-up codes stop growing here (no line is this wide).
constexpr int32_t kMaxRunSum = 1 << 20;

// One run of a colour, make-up codes summed. A special or invalid code
// returns its negative value and is left unconsumed.
template <bool kBlack>
__attribute__((always_inline)) inline int32_t DecodeRun(BitReader& br) {
  int32_t sum = 0;
  for (;;) {
    br.Fill();
    uint32_t w = br.Peek(16);
    RunEntry e;
    if (kBlack) {
      e = (w >> 12) ? kBlackTable[w >> 10] : kCommonTable[(w >> 3) & 511];
    } else {
      e = (w >> 9) ? kWhiteTable[w >> 7] : kCommonTable[(w >> 3) & 511];
    }
    if (e.value < 0) return e.value;
    br.Skip(static_cast<unsigned>(e.length));
    if (e.value < 64) return sum + e.value;
    sum = std::min(sum + e.value, kMaxRunSum);
  }
}

// Appends a change position. A position equal to the last one is a run of
// length 0: the two changes cancel. One before it is an error.
inline bool StoreChange(uint32_t* cur, uint32_t& n, uint32_t a) {
  if (n > 0 && a <= cur[n - 1]) {
    if (a < cur[n - 1]) return false;
    --n;
    return true;
  }
  cur[n++] = a;
  return true;
}

inline void EndChanges(uint32_t* cur, uint32_t n, uint32_t width) {
  for (size_t k = 0; k < kSentinels; ++k) cur[n + k] = width;
}

// Skips to just after the next EOL; the zeros in front of it are fill.
void SkipToEol(BitReader& br) {
  for (;;) {
    br.Fill();
    uint32_t w = br.Peek(32);
    if (w == 0) {
      br.Skip(21);  // keeps eleven zeros that may start an EOL
      continue;
    }
    unsigned z = static_cast<unsigned>(__builtin_clz(w));
    br.Skip(z + 1);
    if (z >= 11) return;
  }
}

inline bool AtEol(BitReader& br) {
  br.Fill();
  return br.Peek(12) == kEol.bits;
}

// A one-dimensional line. n and x are the caller's, so that a line cut short
// by the end of the data can still be kept as far as it went. Returns 0, or
// the negative value of the code that ended the line (left unconsumed).
// Runs past the width are clipped.
int32_t Decode1DLine(BitReader& in, uint32_t* cur, uint32_t width, uint32_t& nOut, uint32_t& xOut) {
  BitReader br = in;
  uint32_t n = 0, x = 0;
  int32_t status = 0;
  // A run of 0 may cancel the change before it; any other run moves on.
  auto store = [&](int32_t r) {
    if (r > 0) {
      cur[n++] = x;
    } else {
      StoreChange(cur, n, x);
    }
  };
  try {
    for (;;) {
      // A white and a black run of short codes, as a dither has them, from
      // one look-up when both end inside the line.
      br.Fill();
      const RunPairEntry& p = kRunPairTable[br.Peek(kRunPairBits)];
      if (p.length && x + p.first + p.second < width && br.Has(p.length)) {
        br.Skip(p.length);
        x += p.first;
        store(p.first);
        x += p.second;
        store(p.second);
        continue;
      }
      int32_t r = DecodeRun<false>(br);
      if (br.PastEnd()) throw OutOfData{};
      if (r < 0) {
        status = r;
        break;
      }
      x += static_cast<uint32_t>(r);
      if (x >= width) break;
      store(r);
      r = DecodeRun<true>(br);
      if (br.PastEnd()) throw OutOfData{};
      if (r < 0) {
        status = r;
        break;
      }
      x += static_cast<uint32_t>(r);
      if (x >= width) break;
      store(r);
    }
  } catch (const OutOfData&) {
    nOut = n;
    xOut = x;
    throw;
  }
  EndChanges(cur, n, width);
  nOut = n;
  xOut = x;
  in = br;
  return status;
}

// Horizontal mode codes from the cursor on, as long as one follows the
// other: each stores two changes, so the colour of a0 stays the one of the
// first (black when kBlack), and none needs b1. False on an invalid code
// (the cursor then at the code that failed).
template <bool kBlack>
bool HorizontalRow(BitReader& br, uint32_t* cur, uint32_t& n, int32_t& a0, int32_t w) {
  const RunPairEntry* pairs = kRunPairTable.data() + (kBlack ? 1u << kRunPairBits : 0);
  do {
    // Two short runs, as a dither has them, from one look-up.
    const RunPairEntry& p = pairs[br.Peek(kHorizontal.length + kRunPairBits) & ((1u << kRunPairBits) - 1)];
    const int32_t start = std::max(a0, 0);
    if (p.length && p.first > 0 && p.second > 0 && start + p.first + p.second < w) {
      // Both changes lie right of a0 and inside the line: neither cancels
      // nor needs clipping.
      br.Skip(kHorizontal.length + p.length);
      cur[n] = static_cast<uint32_t>(start + p.first);
      cur[n + 1] = static_cast<uint32_t>(start + p.first + p.second);
      n += 2;
      a0 = start + p.first + p.second;
      br.Fill();
      continue;
    }
    int32_t r1, r2;
    if (p.length) {
      br.Skip(kHorizontal.length + p.length);
      r1 = p.first;
      r2 = p.second;
    } else {
      br.Skip(kHorizontal.length);
      r1 = DecodeRun<kBlack>(br);
      r2 = r1 < 0 ? r1 : DecodeRun<!kBlack>(br);
      if (r2 < 0) return false;
    }
    const int32_t a1 = std::min(std::max(a0, 0) + r1, w);
    const int32_t a2 = std::min(a1 + r2, w);
    StoreChange(cur, n, static_cast<uint32_t>(a1));
    StoreChange(cur, n, static_cast<uint32_t>(a2));
    a0 = a2;
    br.Fill();
  } while (a0 < w && br.Peek(kHorizontal.length) == kHorizontal.bits);
  return true;
}

// A two-dimensional line (T.4 section 4.2, T.6) coded against `ref`.
// Returns the number of changes, or -1 on an invalid code (the cursor is
// then at that code).
int32_t Decode2DLine(BitReader& in, const uint32_t* ref, uint32_t* cur, uint32_t width) {
  BitReader br = in;  // written back on the way out: after an invalid code the caller looks there
  const int32_t w = static_cast<int32_t>(width);
  uint32_t n = 0;  // changes stored; its parity is the colour (even: white)
  uint32_t j = 0;  // b1 = ref[j], always of the parity of n
  int32_t a0 = -1;
  while (a0 < w) {
    // b1: the first change on the reference line right of a0 whose colour
    // is the opposite of a0's. As a0 < Width, an entry of Width stops it.
    while (static_cast<int32_t>(ref[j]) <= a0) j += 2;
    br.Fill();
    uint32_t win = br.Peek(16);
    const int32_t b1 = static_cast<int32_t>(ref[j]);
    if (win & 0x8000) {
      // V0 needs no table. A row of V0 codes copies the reference line's
      // changes as they are: each lies right of the one before, so no
      // search is needed between them; a change at the width ends the line.
      const uint32_t inv = ~br.Peek(32);
      const uint32_t k = inv ? static_cast<uint32_t>(__builtin_clz(inv)) : 32;
      uint32_t t = 0, b;
      do {
        b = ref[j + t];
        cur[n + t] = b;
        ++t;
      } while (t < k && b < width);
      br.Skip(t);
      n += t;
      j += t;
      a0 = static_cast<int32_t>(b);
      continue;
    }
    // The leading 0 and 13 bits after it.
    const uint16_t pair = kVerticalPairTable[(br.Peek(14)) & ((1u << kVerticalPairBits) - 1)];
    if (pair) {
      // Two vertical codes at once when the second one's b1 is the change
      // after b1, so that no search lies between them: it must lie right of
      // a1 (which keeps a1 inside the line, as no change lies past the
      // width), and after VL the change before b1 must lie left of it (at
      // the first entry that test fails). Both codes must store a change;
      // anything else goes code by code below.
      const int32_t a1 = b1 + PairFirst(pair);
      const int32_t b1Next = static_cast<int32_t>(ref[j + 1]);
      const int32_t before = static_cast<int32_t>(ref[j > 0 ? j - 1 : 0]);
      const int32_t a2 = std::min(b1Next + PairSecond(pair), w);
      if (a1 > a0 && b1Next > a1 && before <= a1 && a2 > a1) {
        br.Skip(PairLength(pair));
        cur[n] = static_cast<uint32_t>(a1);
        cur[n + 1] = static_cast<uint32_t>(a2);
        n += 2;
        // The next b1 lies right of a2 with the colour of b1: b1 itself
        // when a VL put a2 left of it, else no nearer than the change two
        // on, where the search at the top of the loop starts.
        j = b1 <= a2 ? j + 2 : j;
        a0 = a2;
        continue;
      }
    }
    const ModeEntry& m = kModeTable[(win >> 9) & 63];
    if (m.mode == kModeVertical) {
      const int32_t a1 = std::min(b1 + m.delta, w);
      // V0 and VR give a1 >= b1 > a0; VL may go back past a0: an error.
      if (a1 < a0 || a1 < 0) {
        in = br;
        return -1;
      }
      br.Skip(m.length);
      if (n > 0 && static_cast<uint32_t>(a1) == cur[n - 1]) {
        --n;  // a run of 0 (VL onto a0)
      } else {
        cur[n++] = static_cast<uint32_t>(a1);
      }
      // b1 again of the colour opposite to the new a0's: one entry on after
      // V0 and VR, one back after VL (one on at the first entry).
      j = m.delta >= 0 ? j + 1 : (j > 0 ? j - 1 : 1);
      a0 = a1;
    } else if (m.mode == kModeHorizontal) {
      const bool ok = (n & 1) ? HorizontalRow<true>(br, cur, n, a0, w) : HorizontalRow<false>(br, cur, n, a0, w);
      if (!ok) {
        in = br;
        return -1;
      }
    } else if (m.mode == kModePass) {
      // Pass codes come in rows over a dither. Each moves a0 to b2, and the
      // next b1 is the change after that, so a row needs no search; it stops
      // at the end of the window or of the line.
      uint32_t bits = br.Peek(32);
      uint32_t k = 0;
      do {
        a0 = static_cast<int32_t>(ref[j + 1]);
        j += 2;
        bits <<= 4;
        ++k;
      } while ((bits >> 28) == kPass.bits && a0 < w && k < 8);
      br.Skip(4 * k);
    } else {
      in = br;
      return -1;
    }
  }
  EndChanges(cur, n, width);
  in = br;
  return static_cast<int32_t>(n);
}

void WhiteLine(uint32_t* line, uint32_t width) { EndChanges(line, 0, width); }

// Stores a decoded line: the same run line ChangesToRunLine makes, written
// straight from the changes, which the decoders keep strictly increasing
// and within the width.
void StoreLine(Ctx& c, const uint32_t* cur, uint32_t n) {
  const uint32_t width = c.page.Width;
  if (n > 0 && cur[n - 1] >= width) --n;  // a change at the width changes nothing
  EnsureRunSpace(c, MaxRunLineBytes(width));
  uint8_t* out = c.runWritePos;
  uint32_t prev = 0;
  uint32_t i = 0;
  // A dense line is mostly runs below 128, one byte each: eight at a time
  // when all eight are (then the saturating packs leave them as they are).
  for (; i + 8 <= n; i += 8) {
#if defined(__SSE2__)
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cur + i + 4));
    const __m128i lo1 = _mm_or_si128(_mm_slli_si128(lo, 4), _mm_cvtsi32_si128(static_cast<int32_t>(prev)));
    const __m128i hi1 = _mm_or_si128(_mm_slli_si128(hi, 4), _mm_srli_si128(lo, 12));
    const __m128i a = _mm_sub_epi32(lo, lo1), b = _mm_sub_epi32(hi, hi1);
    const __m128i big = _mm_srli_epi32(_mm_or_si128(a, b), 7);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(big, _mm_setzero_si128())) == 0xFFFF) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_setzero_si128()));
      out += 8;
      prev = cur[i + 7];
      continue;
    }
#endif
    uint32_t runs[8];
    uint32_t all = 0;
    for (uint32_t k = 0; k < 8; ++k) {
      runs[k] = cur[i + k] - (k ? cur[i + k - 1] : prev);
      all |= runs[k];
    }
    if (all < 128) {
      for (uint32_t k = 0; k < 8; ++k) out[k] = static_cast<uint8_t>(runs[k]);
      out += 8;
    } else {
      for (uint32_t k = 0; k < 8; ++k) out = PutRun(out, runs[k]);
    }
    prev = cur[i + 7];
  }
  for (; i < n; ++i) {
    out = PutRun(out, cur[i] - prev);
    prev = cur[i];
  }
  out = PutRun(out, width - prev);
  if ((n & 1) == 0) *out++ = 0;  // the line ends white: a black run of 0
  out[0] = out[1] = out[2] = 0;
  AppendBuiltLine(c, out + 3);
}

}  // namespace

void DecodeFaxPage(Ctx& c, FaxSource& src, unsigned firstBit) {
  const uint32_t width = c.page.Width;
  const uint32_t capacity = c.page.Height;
  FaxLines lines(width);
  uint32_t* cur = lines.coding;
  BitReader br(src);
  uint32_t stored = 0;
  uint32_t n = 0, x = 0;
  bool inLine = false;
  try {
    br.Fill();
    br.Skip(firstBit & 7);
    while (stored < capacity) {
      SkipToEol(br);
      if (AtEol(br)) break;  // EOL EOL: the return to control
      inLine = true;
      // A bad code ends the line as decoded so far; decoding resumes at the
      // next EOL (the code is left for the search to skip).
      Decode1DLine(br, cur, width, n, x);
      inLine = false;
      StoreLine(c, cur, n);
      ++stored;
    }
  } catch (const OutOfData&) {
    // A line cut off by the end of the data keeps what it had.
    if (inLine && (n > 0 || x > 0) && stored < capacity) {
      EndChanges(cur, n, width);
      StoreLine(c, cur, n);
      ++stored;
    }
  }
  if (stored == 0) Fail(IMG_BAD_DATA);
  // The lines went in top line first from the end of the table; the page
  // keeps only those, bottom line first.
  uint8_t** table = PageLines(c.page);
  std::memmove(table, table + (capacity - stored), size_t{stored} * sizeof(uint8_t*));
  c.page.Height = stored;
  c.linesStored = stored;
}

void DecodeMhRows(Ctx& c, FaxSource& src, uint32_t rows) {
  const uint32_t width = c.page.Width;
  FaxLines lines(width);
  BitReader br(src);
  try {
    for (uint32_t row = 0; row < rows; ++row) {
      uint32_t n, x;
      if (Decode1DLine(br, lines.coding, width, n, x) != 0 || x != width) Fail(IMG_BAD_DATA);
      StoreLine(c, lines.coding, n);
      br.AlignToByte();
    }
  } catch (const OutOfData&) {
    Fail(IMG_BAD_DATA);
  }
}

void DecodeG3Rows(Ctx& c, FaxLines& lines, FaxSource& src, uint32_t rows, bool twoDimensional) {
  const uint32_t width = c.page.Width;
  uint32_t* cur = lines.coding;
  uint32_t* ref = lines.reference;
  WhiteLine(ref, width);
  BitReader br(src);
  try {
    for (uint32_t row = 0; row < rows; ++row) {
      SkipToEol(br);
      bool oneDimensional = true;
      if (twoDimensional) {
        br.Fill();
        oneDimensional = br.Peek(1) == 1;  // T.4 4.2.1: the tag bit after the EOL
        br.Skip(1);
      }
      if (AtEol(br)) {
        // The return to control: the page ends here, the rest stays white.
        FillRemainingLinesWhite(c);
        return;
      }
      uint32_t n, x;
      if (oneDimensional) {
        if (Decode1DLine(br, cur, width, n, x) != 0) Fail(IMG_BAD_DATA);
      } else {
        int32_t r = Decode2DLine(br, ref, cur, width);
        if (r < 0 || br.PastEnd()) Fail(IMG_BAD_DATA);
        n = static_cast<uint32_t>(r);
      }
      StoreLine(c, cur, n);
      std::swap(cur, ref);
    }
  } catch (const OutOfData&) {
    Fail(IMG_BAD_DATA);
  }
}

void DecodeG4Rows(Ctx& c, FaxLines& lines, FaxSource& src, uint32_t rows) {
  const uint32_t width = c.page.Width;
  uint32_t* cur = lines.coding;
  uint32_t* ref = lines.reference;
  WhiteLine(ref, width);
  BitReader br(src);
  try {
    for (uint32_t row = 0; row < rows; ++row) {
      int32_t r = Decode2DLine(br, ref, cur, width);
      if (r < 0 || br.PastEnd()) Fail(IMG_BAD_DATA);
      StoreLine(c, cur, static_cast<uint32_t>(r));
      std::swap(cur, ref);
    }
  } catch (const OutOfData&) {
    Fail(IMG_BAD_DATA);
  }
}

void DecodeMmrImage(Ctx& c, FaxSource& src) {
  const uint32_t width = c.page.Width;
  const uint32_t rows = c.page.Height;
  FaxLines lines(width);
  uint32_t* cur = lines.coding;
  uint32_t* ref = lines.reference;
  WhiteLine(ref, width);
  BitReader br(src);
  try {
    uint32_t row = 0;
    br.Fill();
    if (br.Peek(8) == 0 && rows > 0) {
      // IBM MMR: a first line in one-dimensional coding after an EOL, ended
      // by the width or by the code 000000001011.
      SkipToEol(br);
      uint32_t n, x;
      int32_t r = Decode1DLine(br, cur, width, n, x);
      if (r != 0 && r != kRunMmrFirstLineEnd) Fail(IMG_BAD_DATA);
      br.Fill();
      if (br.Peek(12) == 0x00B) br.Skip(12);
      StoreLine(c, cur, n);
      std::swap(cur, ref);
      row = 1;
    }
    for (; row < rows; ++row) {
      int32_t r = Decode2DLine(br, ref, cur, width);
      if (r < 0) {
        br.Fill();
        // End of facsimile block (EOL EOL): the image ends, the rest is white.
        if (br.Peek(24) == 0x001001) {
          FillRemainingLinesWhite(c);
          return;
        }
        Fail(IMG_BAD_DATA);
      }
      if (br.PastEnd()) Fail(IMG_BAD_DATA);
      StoreLine(c, cur, static_cast<uint32_t>(r));
      std::swap(cur, ref);
    }
  } catch (const OutOfData&) {
    Fail(IMG_BAD_DATA);
  }
}

int32_t DecodeOneRun(const uint8_t* data, size_t size, bool black) {
  MemoryFaxSource src(data, size);
  BitReader br(src);
  try {
    int32_t r = black ? DecodeRun<true>(br) : DecodeRun<false>(br);
    return br.PastEnd() ? kRunInvalid : r;
  } catch (const OutOfData&) {
    return kRunInvalid;
  }
}

}  // namespace img
