// Reading run lines a pair, or eight pairs of short runs, at a time: the
// decoding shared by the writers' expansion of lines into packed rows and by
// the display's drawing of them.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img {

// Reads the next (white, black) pair of a run line; false at the end (a
// black run byte of 0). Most pairs are two short runs, read as one 16-bit
// load; the line's three terminating zeros keep the load inside it.
inline bool ReadRunPair(const uint8_t*& line, uint32_t& white, uint32_t& black) {
  uint16_t v;
  std::memcpy(&v, line, 2);
  if ((v & 0x8080) == 0) {
    white = v & 0xFF;
    black = v >> 8;
    line += 2;
    return black != 0;
  }
  white = *line++;
  if (white & 0x80) white = (white & 0x7F) << 8 | *line++;
  if (*line == 0) return false;
  black = *line++;
  if (black & 0x80) black = (black & 0x7F) << 8 | *line++;
  return true;
}

#if defined(__SSE2__)
// Sixteen bytes at p, of which only those up to the line's end are valid: a
// line may end anywhere in memory (its terminator is the only bound), so the
// load is taken only when it stays within one 4 KB page, where reading cannot
// fault; the bytes past the line never decide anything (see below). Reading
// them is deliberate, so the address sanitizer is told not to check it.
__attribute__((no_sanitize_address)) inline bool LoadSixteen(const uint8_t* p, __m128i& v) {
  if ((reinterpret_cast<uintptr_t>(p) & 4095) > 4096 - 16) return false;
  v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return true;
}
#endif

#if defined(__SSE2__)
// Sixteen run bytes that are all one-byte runs (below 128) with no black run
// of 0 (the line's end) among them.
inline bool ShortRunsOnly(__m128i v) {
  const __m128i zero = _mm_setzero_si128();
  return (_mm_movemask_epi8(v) | (_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)) & 0xAAAA)) == 0;
}

// The pixels that sixteen short run bytes cover.
inline int32_t ByteSum(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
}

// The ends of the sixteen runs from x (lane k: x plus bytes 0 .. k), clamped
// to [0, lim], in a (lanes 0 .. 7) and b (8 .. 15); returns x plus all
// sixteen. The sums stay within 16 bits while x < 30000
// (x + 16 * 127 < 2^15).
inline int32_t ClampedRunEnds(__m128i v, int32_t x, __m128i top, __m128i& a, __m128i& b) {
  const __m128i zero = _mm_setzero_si128();
  a = _mm_unpacklo_epi8(v, zero);
  b = _mm_unpackhi_epi8(v, zero);
  a = _mm_add_epi16(a, _mm_slli_si128(a, 2));
  b = _mm_add_epi16(b, _mm_slli_si128(b, 2));
  a = _mm_add_epi16(a, _mm_slli_si128(a, 4));
  b = _mm_add_epi16(b, _mm_slli_si128(b, 4));
  a = _mm_add_epi16(a, _mm_slli_si128(a, 8));
  b = _mm_add_epi16(b, _mm_slli_si128(b, 8));
  a = _mm_add_epi16(a, _mm_set1_epi16(static_cast<int16_t>(x)));
  b = _mm_add_epi16(b, _mm_shuffle_epi32(_mm_shufflehi_epi16(a, 0xFF), 0xFF));
  const int32_t next = static_cast<int16_t>(_mm_extract_epi16(b, 7));
  a = _mm_min_epi16(_mm_max_epi16(a, zero), top);
  b = _mm_min_epi16(_mm_max_epi16(b, zero), top);
  return next;
}

inline int32_t ClampedRunEnds(__m128i v, int32_t x, __m128i top, uint16_t* ends) {
  __m128i a, b;
  const int32_t next = ClampedRunEnds(v, x, top, a, b);
  _mm_store_si128(reinterpret_cast<__m128i*>(ends), a);
  _mm_store_si128(reinterpret_cast<__m128i*>(ends + 8), b);
  return next;
}

#endif

}  // namespace img
