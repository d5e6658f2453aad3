// Packed 1-bit rows widened by a whole factor: every pixel becomes `factor`
// pixels of the same colour. At factor 4 a pixel is one nibble, which is also
// how scale to gray shows an unmixed black or white pixel. A widened row
// repeats in the rows below it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img {

// kSpread<F>[b]: the F bytes (in memory order) of packed byte b widened F times.
template <uint32_t F>
constexpr std::array<std::array<uint8_t, F>, 256> MakeSpread() {
  std::array<std::array<uint8_t, F>, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t bit = 0; bit < 8 * F; ++bit)
      if ((b >> (7 - bit / F)) & 1) t[b][bit / 8] = static_cast<uint8_t>(t[b][bit / 8] | 0x80 >> bit % 8);
  return t;
}
template <uint32_t F>
inline constexpr std::array<std::array<uint8_t, F>, 256> kSpread = MakeSpread<F>();

#if defined(__SSE2__)
// kSpread<4> for sixteen packed bytes at once (64 bytes out): each byte is
// repeated four times, and out byte j of the four gets its high nibble from
// pixel 2j and its low nibble from pixel 2j + 1.
inline void WidenSixteen(const uint8_t* bits, uint8_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bits));
  const __m128i ones = _mm_set1_epi8(-1);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) == 0xFFFF) {
    for (int q = 0; q < 4; ++q) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q), ones);
    return;
  }
  const __m128i left = _mm_set1_epi32(0x02082080), right = _mm_set1_epi32(0x01041040);  // pixel bits, byte j
  const __m128i pairs[2] = {_mm_unpacklo_epi8(v, v), _mm_unpackhi_epi8(v, v)};
  for (int q = 0; q < 4; ++q) {
    const __m128i r = q % 2 ? _mm_unpackhi_epi16(pairs[q / 2], pairs[q / 2]) : _mm_unpacklo_epi16(pairs[q / 2], pairs[q / 2]);
    const __m128i hi = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(r, left), left), _mm_set1_epi8(static_cast<char>(0xF0)));
    const __m128i lo = _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(r, right), right), _mm_set1_epi8(0x0F));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q), _mm_or_si128(hi, lo));
  }
}
#endif

// Widens `count` packed bytes into count * F bytes at `out`; white stretches
// of eight bytes go by one fill.
template <uint32_t F>
inline void WidenBytes(const uint8_t* bits, size_t count, uint8_t* out) {
  size_t k = 0;
#if defined(__SSE2__)
  if constexpr (F == 4)
    for (; k + 16 <= count; k += 16) WidenSixteen(bits + k, out + 4 * k);
#endif
  for (; k + 8 <= count; k += 8) {
    uint64_t v;
    std::memcpy(&v, bits + k, 8);
    if (v == ~uint64_t{0}) {
      std::memset(out + F * k, 0xFF, 8 * F);
      continue;
    }
    for (size_t j = k; j < k + 8; ++j) std::memcpy(out + F * j, kSpread<F>[bits[j]].data(), F);
  }
  for (; k < count; ++k) std::memcpy(out + F * k, kSpread<F>[bits[k]].data(), F);
}

// Copies a row into the `copies - 1` rows below it (lower addresses): each
// piece is loaded once for all of them, where a copy per row would read the
// row back each time.
inline void CopyRowDown(uint8_t* first, size_t stride, uint32_t copies) {
  size_t k = 0;
#if defined(__SSE2__)
  if (stride >= 16) {
    for (;; k += 16) {
      if (k + 16 > stride) k = stride - 16;  // the last piece overlaps the one before
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first + k));
      for (uint32_t c = 1; c < copies; ++c) _mm_storeu_si128(reinterpret_cast<__m128i*>(first - c * stride + k), v);
      if (k + 16 == stride) return;
    }
  }
#endif
  for (uint32_t c = 1; c < copies; ++c) std::memcpy(first - size_t{c} * stride, first, stride);
}

}  // namespace img
