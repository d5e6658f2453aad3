// Clearing the black runs of one line into a packed row, one 64-bit word at a
// time: runs arrive left to right, so each word is loaded and stored at most
// once per line and the bits in between stay in a register. Masked writes of
// overlapping unaligned words would stall on every neighbouring run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <new>
#include <type_traits>

#include "core/runbytes.h"

namespace img {

// Calls f(start, end) for the black runs of a line shifted left by scrollX,
// clipped to [0, limit) and non-empty, left to right. Only the first run in
// view needs the left clip and only the last one the right clip, so the loop
// between them does neither.
template <typename F>
inline void ForEachVisibleRun(const uint8_t* line, uint32_t scrollX, uint32_t limit, F&& f) {
  uint32_t white, black;
  // Skip the runs that end left of the view.
  int64_t x = -int64_t{scrollX};
  for (;;) {
    if (!ReadRunPair(line, white, black)) return;
    x += white;
    if (x >= int64_t{limit}) return;
    if (x + black > 0) break;
    x += black;
  }
  uint32_t start = static_cast<uint32_t>(std::max<int64_t>(x, 0));
  uint32_t end = static_cast<uint32_t>(x + black);
  for (;;) {
    if (end >= limit) {
      if (limit > start) f(start, limit);
      return;
    }
    if (end > start) f(start, end);
    if (!ReadRunPair(line, white, black)) return;
    start = end + white;
    if (start >= limit) return;
    end = start + black;
  }
}

// The same calls as ForEachVisibleRun, with eight pairs of short runs decoded
// at once: their ends are the prefix sums of sixteen bytes, clamped to the
// view; a run clamped to nothing is left out. Sixteen bytes that hold the
// line's end (a black run of 0) or a two-byte run go the one-pair way, so
// bytes past the end are read but never used. Left of the view only the sum
// of the sixteen bytes is needed.
template <typename F>
inline void ForEachClampedRun(const uint8_t* line, uint32_t scrollX, uint32_t limit, F&& f) {
  int32_t x = -static_cast<int32_t>(scrollX);  // scrollX and limit are below 2^15 (1-bit page widths)
  const int32_t lim = static_cast<int32_t>(limit);
  auto clamp = [lim](int32_t v) { return static_cast<uint32_t>(std::min(std::max(v, 0), lim)); };
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(lim));
  alignas(16) uint16_t ends[16];
#endif
  for (;;) {
#if defined(__SSE2__)
    __m128i v;
    if (x < 30000 && LoadSixteen(line, v) && ShortRunsOnly(v)) {
      line += 16;
      if (x < 0) {
        const int32_t next = x + ByteSum(v);
        if (next <= 0) {  // all of it left of the view
          x = next;
          continue;
        }
      }
      x = ClampedRunEnds(v, x, top, ends);
      for (int k = 0; k < 16; k += 2) {
        if (ends[k + 1] > ends[k]) f(uint32_t{ends[k]}, uint32_t{ends[k + 1]});
      }
      if (x >= lim) return;
      continue;
    }
#endif
    uint32_t white, black;
    if (!ReadRunPair(line, white, black)) return;
    const int32_t start = x + static_cast<int32_t>(white);
    x = start + static_cast<int32_t>(black);
    const uint32_t s = clamp(start), e = clamp(x);
    if (e > s) f(s, e);
    if (x >= lim) return;
  }
}

class RowBits {
 public:
  // rowBytes is a multiple of 4; nothing outside it is read or written.
  RowBits(uint8_t* row, size_t rowBytes) : row_(row), rowBytes_(rowBytes) {}
  ~RowBits() { Flush(); }
  RowBits(const RowBits&) = delete;
  RowBits& operator=(const RowBits&) = delete;

  // Clears pixels start .. start + length - 1 (length >= 1, all inside the
  // row, start not left of any earlier run's start).
  void Clear(uint32_t start, uint32_t length) {
    const uint32_t end = start + length;  // exclusive
    const uint32_t k = start >> 6;
    if (k != word_) Move(k);
    const uint32_t off = start & 63;
    if (off + length <= 64) {
      bits_ &= ~((~uint64_t{0} << (64 - length)) >> off);
      return;
    }
    bits_ &= ~(~uint64_t{0} >> off);
    const uint32_t last = (end - 1) >> 6;
    if (last > k + 1) std::memset(row_ + size_t{k + 1} * 8, 0, size_t{last - k - 1} * 8);
    Move(last);
    bits_ = end & 63 ? bits_ & ~uint64_t{0} >> (end & 63) : 0;
  }

  void Flush() {
    if (word_ == kNone) return;
    const size_t at = size_t{word_} * 8;
    const uint64_t v = __builtin_bswap64(bits_);
    if (at + 8 <= rowBytes_) {
      std::memcpy(row_ + at, &v, 8);
    } else {
      std::memcpy(row_ + at, &v, 4);  // the row ends half way into this word
    }
    word_ = kNone;
  }

 private:
  static constexpr uint32_t kNone = ~0u;
  void Move(uint32_t k) {
    Flush();
    word_ = k;
    const size_t at = size_t{k} * 8;
    uint64_t v = ~uint64_t{0};
    if (at + 8 <= rowBytes_) {
      std::memcpy(&v, row_ + at, 8);
    } else {
      std::memcpy(&v, row_ + at, 4);
    }
    bits_ = __builtin_bswap64(v);
  }

  uint8_t* row_;
  size_t rowBytes_;
  uint32_t word_ = kNone;
  uint64_t bits_ = 0;
};

// The black runs of one line as colour changes: a bit flipped at every
// position where the colour changes (an XOR into a byte, so runs need not
// fall in any order and a run ending where the next begins cancels out),
// then turned into pixels by a prefix XOR per 64-bit word. Nothing here
// branches on where a run falls, and a run costs two flips however runs and
// words line up.
class ToggleRow {
 public:
  // words: all zero, one more than the row has words (a run may end at the
  // row's last pixel + 1). ApplyTo zeroes every word it reads again; a
  // change past the row is never read.
  explicit ToggleRow(uint64_t* words) : t_(reinterpret_cast<uint8_t*>(words)) {}
  ToggleRow(const ToggleRow&) = delete;
  ToggleRow& operator=(const ToggleRow&) = delete;

  // Black pixels start .. end - 1 (end >= start); runs must not overlap.
  void Run(uint32_t start, uint32_t end) {
    Flip(start);
    Flip(end);
  }
  // A colour change at pixel p.
  void Flip(uint32_t p) { t_[p >> 3] ^= static_cast<uint8_t>(0x80 >> (p & 7)); }
  // Changes at increasing pixels, gathered in a register word by word: a
  // byte XOR per change would wait for the store of the change before it
  // whenever both fall in one byte, as most do on text. Settle() when done.
  void FlipInOrder(uint32_t p) {
    const uint32_t w = p >> 6;
    if (w != word_) {
      Settle();
      word_ = w;
    }
    bits_ ^= uint64_t{1} << 63 >> (p & 63);
  }
  void Settle() {
    if (bits_ == 0) return;
    uint64_t v;
    std::memcpy(&v, t_ + size_t{word_} * 8, 8);
    v ^= __builtin_bswap64(bits_);
    std::memcpy(t_ + size_t{word_} * 8, &v, 8);
    bits_ = 0;
  }

  // Clears the black pixels of the runs, all ending at or before `end`, in a
  // packed row of rowBytes bytes (a multiple of 4, holding every run).
  void ApplyTo(uint8_t* row, size_t rowBytes, uint32_t end) {
    const uint32_t last = end >> 6;
    const uint32_t words = static_cast<uint32_t>((rowBytes + 7) / 8);
    uint64_t carry = 0;
    uint32_t w = 0;
#if defined(__SSE2__)
    // Two words at a time: the prefix XOR within each byte, then the parity
    // of every byte carried into the bytes after it (memory order is pixel
    // order, so nothing is byte-swapped).
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    __m128i carried = zero;  // 0 or all ones: the colour entering the block
    for (; w + 1 <= last && size_t{w} * 8 + 16 <= rowBytes; w += 2) {
      __m128i* at = reinterpret_cast<__m128i*>(t_ + size_t{w} * 8);
      __m128i x = _mm_loadu_si128(at);
      _mm_storeu_si128(at, zero);
      x = _mm_xor_si128(x, _mm_and_si128(_mm_srli_epi64(x, 1), _mm_set1_epi8(0x7F)));
      x = _mm_xor_si128(x, _mm_and_si128(_mm_srli_epi64(x, 2), _mm_set1_epi8(0x3F)));
      x = _mm_xor_si128(x, _mm_and_si128(_mm_srli_epi64(x, 4), _mm_set1_epi8(0x0F)));
      __m128i before = _mm_slli_si128(_mm_sub_epi8(zero, _mm_and_si128(x, one)), 1);  // byte parities, one on
      before = _mm_xor_si128(before, _mm_slli_si128(before, 1));
      before = _mm_xor_si128(before, _mm_slli_si128(before, 2));
      before = _mm_xor_si128(before, _mm_slli_si128(before, 4));
      before = _mm_xor_si128(before, _mm_slli_si128(before, 8));
      x = _mm_xor_si128(x, _mm_xor_si128(before, carried));
      __m128i* out = reinterpret_cast<__m128i*>(row + size_t{w} * 8);
      _mm_storeu_si128(out, _mm_andnot_si128(x, _mm_loadu_si128(out)));
      const __m128i lastPixel = _mm_srai_epi16(_mm_slli_epi16(x, 7), 15);  // bit 8 of each 16-bit lane: byte 1's
      carried = _mm_shuffle_epi32(_mm_shufflehi_epi16(lastPixel, 0xFF), 0xFF);
    }
    carry = static_cast<uint64_t>(int64_t{_mm_cvtsi128_si32(carried)});  // 0 or all ones
#endif
    for (; w <= last && w < words; ++w) {
      uint64_t x;
      std::memcpy(&x, t_ + size_t{w} * 8, 8);
      std::memset(t_ + size_t{w} * 8, 0, 8);
      x = __builtin_bswap64(x);
      x ^= x >> 1;
      x ^= x >> 2;
      x ^= x >> 4;
      x ^= x >> 8;
      x ^= x >> 16;
      x ^= x >> 32;
      x ^= carry;
      carry = 0 - (x & 1);
      const uint64_t black = __builtin_bswap64(x);
      uint8_t* at = row + size_t{w} * 8;
      if (w + 1 < words || rowBytes % 8 == 0) {
        uint64_t v;
        std::memcpy(&v, at, 8);
        v &= ~black;
        std::memcpy(at, &v, 8);
      } else {
        uint32_t v, b = static_cast<uint32_t>(black);  // the row ends half way into this word
        std::memcpy(&v, at, 4);
        v &= ~b;
        std::memcpy(at, &v, 4);
      }
    }
  }

 private:
  uint8_t* t_;
  uint32_t word_ = 0;
  uint64_t bits_ = 0;
};

// The black runs of a line shifted left by scrollX and clamped to
// [0, limit], drawn as colour changes into `runs` at columns map(p). Every
// run end is flipped, clamped or not: a run clamped to nothing flips one bit
// twice, which leaves it as it was, so no run is tested for being in view.
// map must be strictly increasing (every run keeps at least one pixel and
// runs stay apart), as at 100% and when enlarging. Returns the column just
// after the last run reached (0 when none reaches into the view).
// The column map of 100%.
struct SamePixel {
  uint32_t operator()(uint32_t p) const { return p; }
};

template <typename Map>
inline uint32_t FlipRunEnds(const uint8_t* line, uint32_t scrollX, uint32_t limit, const Map& map, ToggleRow& runs) {
  int32_t x = -static_cast<int32_t>(scrollX);
  const int32_t lim = static_cast<int32_t>(limit);
  auto clamp = [lim](int32_t v) { return static_cast<uint32_t>(std::min(std::max(v, 0), lim)); };
  auto flip = [&runs](uint32_t p) { runs.FlipInOrder(p); };
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(lim));
  alignas(16) uint16_t ends[16];
#endif
  for (;;) {
#if defined(__SSE2__)
    __m128i v;
    if (x < 30000 && LoadSixteen(line, v) && ShortRunsOnly(v)) {
      line += 16;
      if (x < 0) {
        const int32_t next = x + ByteSum(v);
        if (next <= 0) {
          x = next;
          continue;
        }
      }
      x = ClampedRunEnds(v, x, top, ends);
      for (int k = 0; k < 16; ++k) flip(map(ends[k]));
      if (x >= lim) break;
      continue;
    }
#endif
    uint32_t white, black;
    if (!ReadRunPair(line, white, black)) break;
    const int32_t start = x + static_cast<int32_t>(white);
    x = start + static_cast<int32_t>(black);
    flip(map(clamp(start)));
    flip(map(clamp(x)));
    if (x >= lim) break;
  }
  runs.Settle();
  const uint32_t reach = clamp(x);
  return reach ? map(reach) : 0;
}

// Zeroed scratch of n elements: on the stack up to kLocal, from the heap
// beyond (only very wide rows).
template <typename T, size_t kLocal>
class ZeroedScratch {
 public:
  explicit ZeroedScratch(size_t n) {
    if (n <= kLocal) {
      std::memset(local_, 0, n * sizeof(T));
      data_ = local_;
    } else {
      heap_.reset(new (std::nothrow) T[n]());
      data_ = heap_.get();
    }
  }
  ZeroedScratch(const ZeroedScratch&) = delete;
  ZeroedScratch& operator=(const ZeroedScratch&) = delete;
  // nullptr when no memory could be had for a very wide row.
  T* get() const { return data_; }

 private:
  T local_[kLocal];
  std::unique_ptr<T[]> heap_;
  T* data_ = nullptr;
};

// The colour changes of a line as one byte per pixel (an XOR of 1 per
// change), for views reduced so far that several changes fall into most
// bytes of a change row: a change then never waits for the store of the one
// before it in the same byte. Pack() moves them into a ToggleRow's words.
class ChangeBytes : public ZeroedScratch<uint8_t, 8192 + 1 + 16> {
 public:
  // Room for changes at pixels 0 .. pixels, and the bytes Pack reads beyond
  // them.
  explicit ChangeBytes(size_t pixels) : ZeroedScratch(pixels + 1 + 16) {}
};

// Sets the bits of the changes at pixels 0 .. end of `bytes` (each 0 or 1)
// in `words`, which are zero there, as ToggleRow keeps them, and zeroes the
// bytes again. The bytes of a pixel group never reach past the word that
// holds `end`, so ToggleRow::ApplyTo(..., end) clears them all.
inline void PackChanges(uint8_t* bytes, uint32_t end, uint64_t* words) {
  uint8_t* t = reinterpret_cast<uint8_t*>(words);
#if defined(__SSE2__)
  for (uint32_t j = 0; j <= end / 16; ++j) {
    __m128i* at = reinterpret_cast<__m128i*>(bytes + 16 * j);
    __m128i v = _mm_loadu_si128(at);
    _mm_storeu_si128(at, _mm_setzero_si128());
    // The bytes of each half in reverse order (words reversed, then the two
    // bytes of each word swapped while moving bit 0 up to the sign bit), so
    // that the sign mask has the leftmost pixel of each byte highest.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B);
    v = _mm_or_si128(_mm_slli_epi16(v, 15), _mm_srli_epi16(v, 1));
    const auto m = static_cast<uint16_t>(_mm_movemask_epi8(v));
    std::memcpy(t + 2 * j, &m, 2);  // the low byte first
  }
#else
  for (uint32_t g = 0; g <= end / 8; ++g) {
    uint32_t b = 0;
    for (uint32_t i = 0; i < 8; ++i) b |= uint32_t{bytes[8 * g + i]} << (7 - i);
    std::memset(bytes + 8 * g, 0, 8);
    t[g] = static_cast<uint8_t>(b);
  }
#endif
}

// Clears in a packed row of rowBytes bytes the pixels 0 .. end - 1 whose
// running count (the sum of `counts` up to and including them, modulo 256)
// is not 0, and zeroes the counts up to end; from end on the running count
// must be 0. Runs of several lines are counted up at their start and down
// after their end, so that overlapping runs need no care.
inline void ResolveCounts(uint8_t* counts, uint32_t end, uint8_t* row, size_t rowBytes) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i carried = zero;  // the count entering the block, in every byte
  for (uint32_t j = 0; j <= end / 16; ++j) {
    __m128i* at = reinterpret_cast<__m128i*>(counts + 16 * j);
    __m128i v = _mm_loadu_si128(at);
    _mm_storeu_si128(at, zero);
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    __m128i white = _mm_cmpeq_epi8(_mm_add_epi8(v, carried), zero);
    // The block's own sum goes on to the next without waiting for this one.
    carried = _mm_add_epi8(carried, _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF), 0xFF));
    // Bytes of each half in reverse order, so that the sign mask has the
    // leftmost pixel of each byte highest.
    white = _mm_shufflehi_epi16(_mm_shufflelo_epi16(white, 0x1B), 0x1B);
    white = _mm_or_si128(_mm_slli_epi16(white, 8), _mm_srli_epi16(white, 8));
    const auto m = static_cast<uint16_t>(_mm_movemask_epi8(white));
    const size_t b = 2 * size_t{j};
    if (b + 2 <= rowBytes) {
      uint16_t r;
      std::memcpy(&r, row + b, 2);
      r = static_cast<uint16_t>(r & m);  // the low byte first
      std::memcpy(row + b, &r, 2);
    } else if (b < rowBytes) {
      row[b] &= static_cast<uint8_t>(m);
    }
  }
#else
  uint8_t count = 0;
  for (uint32_t p = 0; p <= end; ++p) {
    count = static_cast<uint8_t>(count + counts[p]);
    counts[p] = 0;
    if (count && p / 8 < rowBytes) row[p / 8] &= static_cast<uint8_t>(~(0x80u >> (p & 7)));
  }
#endif
}

// Zeroed words for ToggleRow, enough for rows of rowBytes (on the stack for
// rows of up to 64K pixels).
class ToggleWords : public ZeroedScratch<uint64_t, 1026> {
 public:
  explicit ToggleWords(size_t rowBytes) : ZeroedScratch(rowBytes / 8 + 2) {}
};

}  // namespace img
