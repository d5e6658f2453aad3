// Undoing differencing is a running sum per sample: one chain of dependent
// additions through the row. The portable code keeps a pixel's sums in
// registers; with SSSE3 a block of 16 bytes takes its sums in a few shifted
// additions, and the chain is one addition and one shuffle a block.
#include "tiff_differencing.h"

#include <cstring>

#include "../core/cpu.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace img {

namespace {

// Whole pixels from byte `from` on, `sums` being those of the pixel before.
template <uint32_t kStep, bool kSwap>
void UndoPlain(const uint8_t* in, uint8_t* out, size_t bytes, size_t from, const uint8_t* sums) {
  uint8_t s[kStep];
  for (uint32_t k = 0; k < kStep; ++k) s[k] = sums[k];
  for (size_t i = from; i + kStep <= bytes; i += kStep) {
    for (uint32_t k = 0; k < kStep; ++k) s[k] = static_cast<uint8_t>(s[k] + in[i + k]);
    for (uint32_t k = 0; k < kStep; ++k) out[i + k] = s[kSwap ? kStep - 1 - k : k];
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
// Blocks of whole pixels, 16 bytes (15 for three samples): the sums within
// the block by shifted additions, then the last pixel's sums of the block
// before added to every pixel. Returns where the blocks end, with the sums
// of the last pixel in `sums`.
template <uint32_t kStep, bool kSwap>
__attribute__((target("ssse3"))) size_t UndoBlocks(const uint8_t* in, uint8_t* out, size_t bytes, uint8_t* sums) {
  if (bytes < 16) return 0;
  constexpr uint32_t kBlock = 16 - 16 % kStep;
  alignas(16) uint8_t last[16], order[16];
  for (uint32_t i = 0; i < 16; ++i) {
    last[i] = static_cast<uint8_t>(kBlock - kStep + i % kStep);
    const uint32_t pixel = i / kStep * kStep, k = i % kStep;
    order[i] = static_cast<uint8_t>(i < kBlock && kSwap ? pixel + kStep - 1 - k : i);
  }
  const __m128i lastPixel = _mm_load_si128(reinterpret_cast<const __m128i*>(last));
  const __m128i swap = _mm_load_si128(reinterpret_cast<const __m128i*>(order));
  __m128i carry = _mm_setzero_si128();
  size_t i = 0;
  // The next block is loaded before this one is stored: a row summed in
  // place loses the byte after a block of three-sample pixels to its store.
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  for (;;) {
    const bool more = i + kBlock + 16 <= bytes;
    const __m128i next = more ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + kBlock)) : x;
    x = _mm_add_epi8(x, _mm_slli_si128(x, kStep));
    if constexpr (2 * kStep < kBlock) x = _mm_add_epi8(x, _mm_slli_si128(x, 2 * kStep));
    if constexpr (4 * kStep < kBlock) x = _mm_add_epi8(x, _mm_slli_si128(x, 4 * kStep));
    if constexpr (8 * kStep < kBlock) x = _mm_add_epi8(x, _mm_slli_si128(x, 8 * kStep));
    x = _mm_add_epi8(x, carry);
    carry = _mm_shuffle_epi8(x, lastPixel);
    const __m128i y = kSwap ? _mm_shuffle_epi8(x, swap) : x;
    if (more) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), y);
      i += kBlock;
      x = next;
      continue;
    }
    // The last block keeps the bytes after it as they were, for the pixels
    // the portable loop sums.
    uint8_t after[16];
    std::memcpy(after, in + i + kBlock, 16 - kBlock);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), y);
    std::memcpy(out + i + kBlock, after, 16 - kBlock);
    i += kBlock;
    break;
  }
  alignas(16) uint8_t c[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), carry);
  for (uint32_t k = 0; k < kStep; ++k) sums[k] = c[k];
  return i;
}
#endif

template <uint32_t kStep, bool kSwap>
void Undo(const uint8_t* in, uint8_t* out, size_t bytes) {
  uint8_t sums[kStep] = {};
  size_t from = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (UseCpu(Cpu::kSsse3)) from = UndoBlocks<kStep, kSwap>(in, out, bytes, sums);
#endif
  UndoPlain<kStep, kSwap>(in, out, bytes, from, sums);
}

}  // namespace

void UndoDifferencing8(const uint8_t* in, uint8_t* out, size_t bytes, uint32_t step, bool swapRedBlue) {
  switch (step) {
    case 1: return Undo<1, false>(in, out, bytes);
    case 2: return Undo<2, false>(in, out, bytes);
    case 3: return swapRedBlue ? Undo<3, true>(in, out, bytes) : Undo<3, false>(in, out, bytes);
    case 4: return Undo<4, false>(in, out, bytes);
    default:
      if (in != out && bytes > 0) std::memcpy(out, in, bytes);
      for (size_t i = step; i < bytes; ++i) out[i] = static_cast<uint8_t>(out[i] + out[i - step]);
  }
}

}  // namespace img
