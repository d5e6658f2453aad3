// Run lines into packed rows, as every 1-bit writer needs them. Every end of
// a black run becomes a colour change, a bit flipped in a row of toggles, and
// one prefix XOR over the toggles turns the changes into pixels. Clearing the
// runs one by one in a register word instead takes a branch on whether the
// next run lies in the same word, which on text rows goes either way.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
#include <immintrin.h>
#endif

#include "cpu.h"
#include "lines.h"
#include "runbytes.h"

namespace img {

namespace {

// A flip is a read, change and write of one byte, and on a text row the two
// ends of a stroke fall into the same byte more often than not: in one
// toggle row the second would wait for the store of the first. Change k goes
// to row k % kSets instead, and the prefix pass XORs the rows together. (Four
// rows: dithered rows 12% faster, text rows 8% slower.)
constexpr int kSets = 2;
static_assert(kSets % 2 == 0, "the two ends of a run go to different rows");
// Changes lie at pixels 0 .. width (a run may end at width); the pass reads
// whole 16-byte blocks.
constexpr size_t kSetBytes = (kMaxOneBitWidth / 8 + 1 + 15) / 16 * 16;

struct Toggles {
  alignas(16) uint8_t set[kSets][kSetBytes];
};

// The bit of pixel p in its byte: a shift of eight copies of the top bit by
// p (which the shift takes modulo 64) leaves it in the low byte.
inline uint8_t BitOf(uint32_t p) { return static_cast<uint8_t>(0x8080808080808080ull >> (p & 63)); }

inline void Flip(uint8_t* set, uint32_t p) { set[p >> 3] ^= BitOf(p); }

// Keeps an array in memory: the compiler would otherwise take each element
// out of the vector register it was stored from, two operations instead of
// one load.
template <typename T>
inline void InMemory(T& a) {
#if defined(__GNUC__)
  asm("" : "+m"(a));
#endif
}

// Flips both ends of every black run, clamped to [0, width]: a run clamped
// to nothing flips one bit twice, which leaves it as it was. Returns where
// the runs read stop, clamped (no change lies after it).
uint32_t FlipRunEnds(const uint8_t* line, uint32_t width, Toggles& t) {
  int32_t x = 0;
  const int32_t lim = static_cast<int32_t>(width);
#if defined(__SSE2__)
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(lim));
  alignas(16) uint16_t ends[16], bytes[16];
#endif
  uint32_t pair = 0;
  for (;;) {
#if defined(__SSE2__)
    __m128i v;
    if (x < 30000 && LoadSixteen(line, v) && ShortRunsOnly(v)) {
      line += 16;
      __m128i a, b;
      x = ClampedRunEnds(v, x, top, a, b);
      _mm_store_si128(reinterpret_cast<__m128i*>(ends), a);
      _mm_store_si128(reinterpret_cast<__m128i*>(ends + 8), b);
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_srli_epi16(a, 3));
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 8), _mm_srli_epi16(b, 3));
      InMemory(ends);
      InMemory(bytes);
      for (int k = 0; k < 16; ++k) t.set[k % kSets][bytes[k]] ^= BitOf(ends[k]);
      if (x >= lim) break;
      continue;
    }
#endif
    uint32_t white, black;
    if (!ReadRunPair(line, white, black)) break;
    const int32_t start = x + static_cast<int32_t>(white);
    x = start + static_cast<int32_t>(black);
    Flip(t.set[pair], static_cast<uint32_t>(std::min(start, lim)));
    Flip(t.set[pair + 1], static_cast<uint32_t>(std::min(x, lim)));
    pair = (pair + 2) % kSets;
    if (x >= lim) break;
  }
  return static_cast<uint32_t>(std::min(x, lim));
}

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
// FlipRunEnds with the sixteen changes of a block of short runs made into
// toggle bytes in a vector: each change's bit by a byte shuffle, then an XOR
// scan over the changes that fall into one byte (the ends are in order, so
// those are neighbours). The bytes are stored in order without being read,
// the last change of a byte leaving the whole toggle; the block's first
// byte may be the last byte of the block before, whose toggle is kept in a
// register for it. Flipping the bits one by one reads every byte back, and
// a second change in a byte waits for the store of the first.
__attribute__((target("ssse3"))) uint32_t FlipRunEndsShuffle(const uint8_t* line, uint32_t width, Toggles& t) {
  int32_t x = 0;
  const int32_t lim = static_cast<int32_t>(width);
  const __m128i top = _mm_set1_epi16(static_cast<int16_t>(lim));
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  const __m128i seven = _mm_set1_epi16(7);
  const __m128i bitOf = _mm_setr_epi8(-128, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i zero = _mm_setzero_si128();
  alignas(16) uint16_t bytes[16];
  alignas(16) uint8_t toggles[16];
  const __m128i fifteen = _mm_set1_epi8(15);
  const __m128i lane7 = _mm_set1_epi16(0x0F0E);
  // The last byte the block before stored, in every 16-bit lane, and its
  // toggle in every byte. The pairs read one at a time flip the other row,
  // so that byte keeps its toggle across them.
  __m128i lastIndex = _mm_set1_epi16(-1), lastToggle = zero;
  uint8_t* const set = t.set[0];
  for (;;) {
    __m128i v;
    if (x < 30000 && LoadSixteen(line, v) && ShortRunsOnly(v)) {
      line += 16;
      __m128i a, b;
      x = ClampedRunEnds(v, x, top, a, b);
      const __m128i ia = _mm_srli_epi16(a, 3), ib = _mm_srli_epi16(b, 3);
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), ia);
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 8), ib);
      // Sixteen short runs span less than 2048 pixels, so the low byte of
      // a byte index tells the bytes of one block apart.
      const __m128i keys = _mm_packus_epi16(_mm_and_si128(ia, lowByte), _mm_and_si128(ib, lowByte));
      __m128i m = _mm_shuffle_epi8(bitOf, _mm_packus_epi16(_mm_and_si128(a, seven), _mm_and_si128(b, seven)));
      m = _mm_xor_si128(m, _mm_and_si128(_mm_cmpeq_epi8(keys, _mm_slli_si128(keys, 1)), _mm_slli_si128(m, 1)));
      m = _mm_xor_si128(m, _mm_and_si128(_mm_cmpeq_epi8(keys, _mm_slli_si128(keys, 2)), _mm_slli_si128(m, 2)));
      m = _mm_xor_si128(m, _mm_and_si128(_mm_cmpeq_epi8(keys, _mm_slli_si128(keys, 4)), _mm_slli_si128(m, 4)));
      m = _mm_xor_si128(m, _mm_and_si128(_mm_cmpeq_epi8(keys, _mm_slli_si128(keys, 8)), _mm_slli_si128(m, 8)));
      const __m128i atLast = _mm_packs_epi16(_mm_cmpeq_epi16(ia, lastIndex), _mm_cmpeq_epi16(ib, lastIndex));
      m = _mm_xor_si128(m, _mm_and_si128(atLast, lastToggle));
      lastIndex = _mm_shuffle_epi8(ib, lane7);
      lastToggle = _mm_shuffle_epi8(m, fifteen);
      _mm_store_si128(reinterpret_cast<__m128i*>(toggles), m);
      InMemory(bytes);
      InMemory(toggles);
      for (int k = 0; k < 16; ++k) set[bytes[k]] = toggles[k];
      if (x >= lim) break;
      continue;
    }
    uint32_t white, black;
    if (!ReadRunPair(line, white, black)) break;
    const int32_t start = x + static_cast<int32_t>(white);
    x = start + static_cast<int32_t>(black);
    Flip(t.set[1], static_cast<uint32_t>(std::min(start, lim)));
    Flip(t.set[1], static_cast<uint32_t>(std::min(x, lim)));
    if (x >= lim) break;
  }
  return static_cast<uint32_t>(std::min(x, lim));
}
#endif

#if defined(__SSE2__)
// Stores a block of 16 row bytes at `at`, cut at the row's end.
inline void StoreBlock(__m128i v, uint8_t* row, size_t at, size_t rowBytes) {
  if (at + 16 <= rowBytes) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + at), v);
  } else if (at < rowBytes) {
    alignas(16) uint8_t last[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), v);
    std::memcpy(row + at, last, rowBytes - at);
  }
}
#endif

// Writes the pixels of the 16-byte blocks from .. to of the toggles into the
// row bytes they cover (none past rowBytes). The colour entering block
// `from` is white.
void TogglesToRowPlain(const Toggles& t, uint32_t from, uint32_t to, uint8_t* row, size_t rowBytes) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i ones = _mm_set1_epi8(-1);
  __m128i carried = zero;  // 0 or all ones: the colour entering the block
  for (uint32_t j = from; j <= to; ++j) {
    const size_t at = size_t{j} * 16;
    __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t.set[0] + at));
    for (int k = 1; k < kSets; ++k) x = _mm_xor_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(t.set[k] + at)));
    // The prefix XOR within each byte (pixel order is memory order, the
    // leftmost pixel the top bit), then the parity of every byte carried
    // into the bytes after it.
    x = _mm_xor_si128(x, _mm_and_si128(_mm_srli_epi64(x, 1), _mm_set1_epi8(0x7F)));
    x = _mm_xor_si128(x, _mm_and_si128(_mm_srli_epi64(x, 2), _mm_set1_epi8(0x3F)));
    x = _mm_xor_si128(x, _mm_and_si128(_mm_srli_epi64(x, 4), _mm_set1_epi8(0x0F)));
    __m128i before = _mm_slli_si128(_mm_sub_epi8(zero, _mm_and_si128(x, one)), 1);
    before = _mm_xor_si128(before, _mm_slli_si128(before, 1));
    before = _mm_xor_si128(before, _mm_slli_si128(before, 2));
    before = _mm_xor_si128(before, _mm_slli_si128(before, 4));
    before = _mm_xor_si128(before, _mm_slli_si128(before, 8));
    x = _mm_xor_si128(x, before);
    // The block's own parity goes on to the next without waiting for the
    // colour that entered this one.
    const __m128i lastPixel = _mm_srai_epi16(_mm_slli_epi16(x, 7), 15);  // bit 8 of each lane: byte 1's last
    const __m128i next = _mm_xor_si128(carried, _mm_shuffle_epi32(_mm_shufflehi_epi16(lastPixel, 0xFF), 0xFF));
    const __m128i white = _mm_xor_si128(_mm_xor_si128(x, carried), ones);
    carried = next;
    StoreBlock(white, row, at, rowBytes);
  }
#else
  uint8_t carry = 0;
  const size_t end = std::min(size_t{to} * 16 + 16, rowBytes);
  for (size_t b = size_t{from} * 16; b < end; ++b) {
    uint32_t x = 0;
    for (int k = 0; k < kSets; ++k) x ^= t.set[k][b];
    x ^= x >> 1;
    x ^= x >> 2;
    x ^= x >> 4;
    x ^= carry;
    carry = x & 1 ? 0xFF : 0;
    row[b] = static_cast<uint8_t>(~x);
  }
#endif
}

#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
// The same with a carry-less multiply: a 64-pixel word, leftmost pixel on
// top, times all ones has in its upper half the XOR of the bits above each
// bit, which with the bit itself is the colour there. Most x86 processors
// have the instruction; it and a byte shuffle take the place of a dozen
// shifts per block.
__attribute__((target("pclmul,ssse3"))) void TogglesToRowClmul(const Toggles& t, uint32_t from, uint32_t to,
                                                                uint8_t* row, size_t rowBytes) {
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i bit0 = _mm_set1_epi64x(1);
  const __m128i reverse = _mm_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  __m128i carried = _mm_setzero_si128();  // 0 or all ones: the colour entering the block
  for (uint32_t j = from; j <= to; ++j) {
    const size_t at = size_t{j} * 16;
    __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(t.set[0] + at));
    for (int k = 1; k < kSets; ++k) x = _mm_xor_si128(x, _mm_load_si128(reinterpret_cast<const __m128i*>(t.set[k] + at)));
    const __m128i v = _mm_shuffle_epi8(x, reverse);  // each word with pixel 0 on top
    const __m128i p0 = _mm_clmulepi64_si128(v, ones, 0x00);
    const __m128i p1 = _mm_clmulepi64_si128(v, ones, 0x01);
    __m128i black = _mm_xor_si128(_mm_unpackhi_epi64(p0, p1), v);  // each word entered white
    // Each word's parity (its last pixel) goes on to the words after it.
    const __m128i parity = _mm_sub_epi64(_mm_setzero_si128(), _mm_and_si128(black, bit0));
    black = _mm_xor_si128(black, _mm_xor_si128(carried, _mm_slli_si128(parity, 8)));
    carried = _mm_xor_si128(carried, _mm_xor_si128(parity, _mm_shuffle_epi32(parity, 0x4E)));
    StoreBlock(_mm_shuffle_epi8(_mm_xor_si128(black, ones), reverse), row, at, rowBytes);
  }
}
#endif

uint32_t FlipAllRunEnds(const uint8_t* line, uint32_t width, Toggles& t) {
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
  if (UseCpu(Cpu::kSsse3)) return FlipRunEndsShuffle(line, width, t);
#endif
  return FlipRunEnds(line, width, t);
}

void TogglesToRow(const Toggles& t, uint32_t from, uint32_t to, uint8_t* row, size_t rowBytes) {
#if defined(__x86_64__) && defined(__GNUC__) && defined(__SSE2__)
  if (UseCpu(Cpu::kClmul)) return TogglesToRowClmul(t, from, to, row, rowBytes);
#endif
  TogglesToRowPlain(t, from, to, row, rowBytes);
}

}  // namespace

void ExpandRunLine(const uint8_t* line, uint8_t* row, uint32_t width) {
  const size_t rowBytes = (width + 7) / 8;
  const uint8_t* p = line;
  const uint32_t first = GetRun(p);
  if (*p == 0 || first >= width) {  // no black pixel
    std::memset(row, 0xFF, rowBytes);
    return;
  }
  // Toggles from the block of the first change to the one holding `width`;
  // the blocks before and after the changes are white.
  const uint32_t from = first / 128, last = width / 128;
  Toggles t;
  for (uint8_t* set : t.set) std::memset(set + size_t{from} * 16, 0, size_t{last - from + 1} * 16);
  const uint32_t to = FlipAllRunEnds(line, width, t) / 128;
  std::memset(row, 0xFF, size_t{from} * 16);
  TogglesToRow(t, from, to, row, rowBytes);
  const size_t after = size_t{to} * 16 + 16;
  if (after < rowBytes) std::memset(row + after, 0xFF, rowBytes - after);
}

}  // namespace img
