// Horizontal differencing (TIFF Predictor 2) undone for rows of 8-bit
// samples: each sample is stored as its difference from the same sample of
// the pixel before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

// `bytes` bytes (whole pixels) of a row of pixels of `step` samples from
// `in` to `out`, the sums taken; `out` may be `in` itself but must not
// overlap it otherwise. Pixels of 1 to 4 samples take the fast way. With
// `swapRedBlue` (three samples only) the first and third sample of every
// pixel trade places on the way, as the page stores colour.
void UndoDifferencing8(const uint8_t* in, uint8_t* out, size_t bytes, uint32_t step, bool swapRedBlue);

}  // namespace img
