// Packed rows into run lines. The colour changes of a row are found first,
// all of them, and the runs between them are written after: finding them
// word by word and writing each run at once ended the loop over a word's
// changes at a different count on nearly every word of a text row, a
// mispredicted branch per word.
#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cpu.h"
#include "lines.h"

namespace img {
namespace {

// The words of 64 pixels taken in one go, so that the change positions of a
// chunk fit a small array on the stack; a fax row is one chunk.
constexpr uint32_t kChunkWords = 32;
// Changes taken from a word without looking at how many it has, twice for
// a word that has more: most words of the fax pages have four to six, those
// of a scanned letter up to a dozen.
constexpr int kFixedSteps = 6;

// Room below the lowest change that the stores of a word may use: its
// fixed steps, or the eight entries a byte of a dense word stores.
constexpr size_t kRoomBelow = kFixedSteps > 8 ? kFixedSteps : 8;

// Hides a value from the optimiser, which would otherwise leave the fixed
// steps by a branch as soon as it knows the value is 0.
inline void Opaque(uint64_t& v) {
#if defined(__GNUC__)
  asm("" : "+r"(v));
#endif
}

// Without a popcount instruction in the base instruction set the compiler
// calls a library routine; this is a dozen plain operations.
inline uint32_t PopCount(uint64_t v) {
  v -= (v >> 1) & 0x5555555555555555ull;
  v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
  v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<uint32_t>((v * 0x0101010101010101ull) >> 56);
}

// 64 pixels with the leftmost at the top bit, as the bytes lie in the row.
inline uint64_t LoadPixels(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// The pixels of the last word of a row that has fewer than 64 left, never
// read beyond the row.
inline uint64_t LoadLastPixels(const uint8_t* row, uint32_t width, uint32_t word) {
  uint64_t v = 0;
  const uint32_t nbytes = (width + 7) / 8;
  for (uint32_t k = 8 * word; k < nbytes; ++k) v |= uint64_t{row[k]} << (56 - 8 * (k - 8 * word));
  return v;
}

#if defined(__SSE2__)
// The set bits of each byte, highest first, in the last of eight slots, so
// that the eight entries stored for a byte end with its changes.
struct ByteChanges {
  uint8_t slot[256][8];
  uint8_t count[256];
};
constexpr ByteChanges kByteChanges = [] {
  ByteChanges t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t n = 0;
    for (int bit = 0; bit < 8; ++bit) n += (b >> bit) & 1;
    t.count[b] = static_cast<uint8_t>(n);
    uint32_t k = 8 - n;
    for (int bit = 7; bit >= 0; --bit)
      if ((b >> bit) & 1) t.slot[b][k++] = static_cast<uint8_t>(bit);
  }
  return t;
}();

// A word with more changes than two rounds of fixed steps take (dithered
// rows have about 30): a byte at a time, eight entries stored for each and
// the top moved by the byte's count, instead of a loop whose every step
// waits for the one before to clear its bit.
inline void ChangesOfDenseWord(uint64_t changes, uint32_t right, uint16_t* p) {
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t b = 0; b < 8; ++b, changes >>= 8) {
    const uint32_t byte = static_cast<uint32_t>(changes & 0xFF);
    __m128i at = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kByteChanges.slot[byte]));
    at = _mm_add_epi16(_mm_unpacklo_epi8(at, zero), _mm_set1_epi16(static_cast<int16_t>(right + 8 * b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p - 8), at);
    p -= kByteChanges.count[byte];
  }
}
#endif

// Writes the changes of word i below `top` and returns the new top. A
// change is a pixel that differs from its left neighbour (white before
// pixel 0); `mask` keeps the pixels that count. A change is written as its
// distance from the last pixel of the chunk (one addition to its count of
// trailing zeros, `right` being the distance of the word's last pixel), so
// the distances fall as the positions rise. They come rightmost first (count
// trailing zeros, clear the lowest bit), kFixedSteps of them whether the
// word has them or not, each below the one before: those it lacks lie where
// the next word's changes go. Only the count moves `top`, so a word costs
// no branch on how many changes it has unless it has more than kFixedSteps
// (a branch on the count, known early) or than twice that (a loop).
template <bool kBitOps>
__attribute__((always_inline)) inline uint16_t* ChangesOfWord(const uint8_t* row, uint32_t i, uint32_t right,
                                                              uint64_t w, uint64_t mask, uint16_t* top) {
  const uint64_t left = i == 0 ? 1 : row[8 * i - 1] & 1;
  uint64_t changes = (w ^ (w >> 1 | left << 63)) & mask;
  if (changes == 0) return top;  // a stretch of one colour
  const uint32_t count = kBitOps ? static_cast<uint32_t>(std::popcount(changes)) : PopCount(changes);
  uint16_t* p = top;
  auto fixedSteps = [&] {
    for (int k = 0; k < kFixedSteps; ++k) {
      // Without the instruction that counts to 64 in a word of 0, the top
      // bit keeps the count defined once the changes are used up; it never
      // moves the lowest change.
      const int zeros = kBitOps ? std::countr_zero(changes) : __builtin_ctzll(changes | uint64_t{1} << 63);
      *--p = static_cast<uint16_t>(right + zeros);
      changes &= changes - 1;
      Opaque(changes);
    }
  };
  const uint64_t all = changes;
  fixedSteps();
  // Denser words (text of small print) take the steps once more, and only
  // a word denser still has a loop end that depends on its count.
  if (count > kFixedSteps) [[unlikely]] {
#if defined(__SSE2__)
    if (count > 2 * kFixedSteps) {
      ChangesOfDenseWord(all, right, top);  // over the fixed steps' entries
      return top - count;
    }
#endif
    fixedSteps();
    while (changes) {
      *--p = static_cast<uint16_t>(right + __builtin_ctzll(changes));
      changes &= changes - 1;
    }
  }
  return top - count;
}

// The changes of words first..last-1 of a row, taken right to left and
// ending just below `top`; returns where they start. `top` needs
// kRoomBelow entries of room below the lowest change.
template <bool kBitOps>
__attribute__((always_inline)) inline uint16_t* ChangesOfWords(const uint8_t* row, uint32_t width, uint32_t first,
                                                               uint32_t last, uint16_t* top) {
  uint32_t i = last;
  if (64 * last > width) {
    --i;  // the padding bits of the last word never count
    top = ChangesOfWord<kBitOps>(row, i, 0, LoadLastPixels(row, width, i), ~uint64_t{0} << (64 * last - width), top);
  }
  while (i > first) {
    --i;
    top = ChangesOfWord<kBitOps>(row, i, 64 * (last - 1 - i), LoadPixels(row + 8 * i), ~uint64_t{0}, top);
  }
  return top;
}

// GCC gathers the positions of the fixed steps into a vector register to
// store them at once, which costs more than storing them one by one.
#if defined(__GNUC__) && !defined(__clang__)
#define KORVEL_NO_GATHERED_STORES __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define KORVEL_NO_GATHERED_STORES
#endif

KORVEL_NO_GATHERED_STORES uint16_t* ChangesPlain(const uint8_t* row, uint32_t width, uint32_t first, uint32_t last,
                                                  uint16_t* top) {
  return ChangesOfWords<false>(row, width, first, last, top);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Most x86 processors have the instructions that count the bits of a word
// and its trailing zeros in one step; they save about a quarter of the time.
__attribute__((target("popcnt,bmi"))) KORVEL_NO_GATHERED_STORES uint16_t* ChangesBitOps(
    const uint8_t* row, uint32_t width, uint32_t first, uint32_t last, uint16_t* top) {
  return ChangesOfWords<true>(row, width, first, last, top);
}
#endif

uint16_t* ChangePositions(const uint8_t* row, uint32_t width, uint32_t first, uint32_t last, uint16_t* top) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UseCpu(Cpu::kPopcntBmi)) return ChangesBitOps(row, width, first, last, top);
#endif
  return ChangesPlain(row, width, first, last, top);
}

// PutRun without a branch: both bytes are written, the second one only
// counts for a long run. `out` needs a byte of room beyond the run.
inline uint8_t* PutRunAnyway(uint8_t* out, uint32_t len) {
  const uint32_t isLong = len >> 7 ? 1 : 0;
  const uint32_t two = (0x80 | len >> 8) | (len & 0xFF) << 8;
  uint16_t v = static_cast<uint16_t>(isLong ? two : len);
  if constexpr (std::endian::native == std::endian::big) v = static_cast<uint16_t>(v << 8 | v >> 8);
  std::memcpy(out, &v, 2);  // the first byte lowest
  return out + 1 + isLong;
}

// The runs from `from` (where the open run starts) to each of the changes
// at[0..n), given as distances from pixel `last`; `from` becomes the last
// of them.
uint8_t* PutRunsTo(const uint16_t* at, size_t n, uint32_t last, uint32_t& from, uint8_t* out) {
  uint32_t prev = last - from;
  size_t i = 0;
#if defined(__SSE2__)
  // Eight runs at a time while all of them are short: a byte each, stored
  // together.
  for (; i + 8 <= n; i += 8) {
    const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
    const __m128i before = _mm_insert_epi16(_mm_slli_si128(cur, 2), static_cast<int>(prev), 0);
    const __m128i lens = _mm_sub_epi16(before, cur);
    if (_mm_movemask_epi8(_mm_cmpgt_epi16(lens, _mm_set1_epi16(127))) == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lens, lens));
      out += 8;
    } else {
      for (size_t k = i; k < i + 8; ++k) {
        out = PutRunAnyway(out, prev - at[k]);
        prev = at[k];
      }
    }
    prev = at[i + 7];
  }
#endif
  for (; i < n; ++i) {
    out = PutRunAnyway(out, prev - at[i]);
    prev = at[i];
  }
  from = last - prev;
  return out;
}

}  // namespace

uint8_t* PackedToRunLine(const uint8_t* row, uint32_t width, uint8_t* out) {
  const uint32_t words = (width + 63) / 64;
  uint32_t runStart = 0;
  for (uint32_t first = 0; first < words; first += kChunkWords) {
    const uint32_t last = std::min(words, first + kChunkWords);
    uint16_t at[kRoomBelow + 64 * kChunkWords];
    uint16_t* const top = std::end(at);
    const uint16_t* low = ChangePositions(row, width, first, last, top);
    out = PutRunsTo(low, static_cast<size_t>(top - low), 64 * last - 1, runStart, out);
  }
  out = PutRun(out, width - runStart);
  // A run that ends exactly at the width while the padding bits continue in
  // the other colour is followed by a run of 0, as a word-wise scan gives.
  if (width % 8) {
    const uint8_t lastByte = row[(width - 1) / 8];
    const bool padWhite = (lastByte >> (7 - width % 8)) & 1;
    const bool lastWhite = (lastByte >> (8 - width % 8)) & 1;
    if (padWhite != lastWhite) *out++ = 0;
  }
  out[0] = out[1] = out[2] = 0;
  return out + 3;
}

}  // namespace img
