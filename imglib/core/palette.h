// Page palettes are 256 (blue, green, red) triples; most file formats keep
// their colour tables as (red, green, blue), so readers and writers swap.
#pragma once

#include <cstdint>

namespace img {

// Copies `entries` triples from `from` to `to` (distinct buffers), exchanging
// the first and third byte of each: (red, green, blue) to (blue, green, red)
// and back.
inline void SwapRedBlue(const uint8_t* from, uint32_t entries, uint8_t* to) {
  for (uint32_t i = 0; i < entries; ++i) {
    to[3 * i] = from[3 * i + 2];
    to[3 * i + 1] = from[3 * i + 1];
    to[3 * i + 2] = from[3 * i];
  }
}

// Entry i becomes grey level i.
inline void FillGreyRamp(uint8_t* pal, uint32_t entries = 256) {
  for (uint32_t i = 0; i < entries; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i);
}

}  // namespace img
