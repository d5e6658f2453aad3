// The fixed palettes and the ordered-dither matrix of the colour conversions.
#pragma once

#include <cstdint>

namespace img {

// Blue, green, red. Bit 0 of an index is red, bit 1 green, bit 2 blue, bit 3
// the bright variant (FF rather than 80); 8 is light gray.
inline constexpr uint8_t kFixedPalette16[16][3] = {
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0x80}, {0x00, 0x80, 0x00}, {0x00, 0x80, 0x80},
    {0x80, 0x00, 0x00}, {0x80, 0x00, 0x80}, {0x80, 0x80, 0x00}, {0x80, 0x80, 0x80},
    {0xC0, 0xC0, 0xC0}, {0x00, 0x00, 0xFF}, {0x00, 0xFF, 0x00}, {0x00, 0xFF, 0xFF},
    {0xFF, 0x00, 0x00}, {0xFF, 0x00, 0xFF}, {0xFF, 0xFF, 0x00}, {0xFF, 0xFF, 0xFF},
};

// Thresholds 0..62 by [line mod 8][column mod 8]. The 8 x 8 Bayer matrix,
// except that row 7, column 0 holds 62 where Bayer has 63: 63 never occurs,
// so a level of 63 is above every threshold.
inline constexpr uint8_t kDitherMatrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {62, 31, 55, 23, 61, 29, 53, 21},
};

// Palette332 entry d: blue (d mod 8) x 32, green ((d / 8) mod 8) x 32, red (d / 64) x 64.
inline void FillPalette332(uint8_t* pal) {
  for (int d = 0; d < 256; ++d) {
    pal[3 * d] = static_cast<uint8_t>((d % 8) * 32);
    pal[3 * d + 1] = static_cast<uint8_t>(((d / 8) % 8) * 32);
    pal[3 * d + 2] = static_cast<uint8_t>((d / 64) * 64);
  }
}

// Entries 0..15 become the fixed palette; the others are left as they are.
inline void FillFixedPalette16(uint8_t* pal) {
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 3; ++k) pal[3 * i + k] = kFixedPalette16[i][k];
}

}  // namespace img
