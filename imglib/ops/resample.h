// Nearest-neighbour resampling of 4, 8 and 24-bit pages with 8.8 factors.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace img {

// Replaces the pixel buffer of c.page by one of newWidth x newHeight whose
// pixel (col, row) is old pixel (x0 + col * fx / 256, y0 + row * fy / 256);
// the palette is kept. The old buffer is freed by the entry protocol.
void ResampleColourPage(Ctx& c, uint32_t newWidth, uint32_t newHeight, uint32_t x0, uint32_t y0, uint32_t fx,
                        uint32_t fy);

}  // namespace img
