// The scaled renderer of 1-bit pages: run-length lines drawn into a packed
// bitmap at any zoom. Shared by the view renderer and by Resize, so that a
// page looks the same on screen and after scaling.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/imglib.h"

namespace img {

// Line masks of the contrast modes Light, Medium, Normal and Dark. When
// several page lines fall on one destination line, bit 7 - k of the mask
// says whether the k-th of each group of eight is drawn (the first always is).
constexpr uint8_t kContrastLineMask[4] = {0x88, 0x92, 0xAA, 0xFF};

// How the line step is formed when reducing (zoomY of 256 or more). The view
// takes floor(2^40 / (zoomY OR 1)), so that at zoom 256 one page line in 257
// shares a destination line; Resize takes the exact 2^40 / zoomY, so that a
// same-height resize keeps every line and a halving merges exactly pairs.
enum class LineStep { kView, kExact };

// Renders a 1-bit page into a packed 1-bit bitmap (most significant bit
// leftmost, 1 = white) whose rows are stored bottom row first, destStride
// bytes apart: destination row r, counted from the top, starts at
// dest + (destHeight - 1 - r) * destStride.
//
// Every destination row (destStride bytes) is first set to white; then the
// black runs of the page lines falling on each row are cleared, each run at
// least one pixel wide so thin strokes survive reduction. zoomX and zoomY are
// page pixels (columns, lines) per 256 destination pixels; (scrollX, scrollY)
// is the page pixel drawn at the top-left corner. lineMask picks the lines
// drawn when reducing (kContrastLineMask, or 0xFF for all of them).
//
// This is the fixed-point scaled path even at zoom 256, where one page line in
// 257 shares a destination line with its neighbour. Only destStride x
// destHeight bytes at dest are written and only the page's lines are read;
// zoomX or zoomY of 0, or destStride below (destWidth + 7) / 8, draw nothing
// but the white fill (nothing at all for a too small stride).
void RenderOneBitScaled(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoomX, uint32_t zoomY,
                        uint8_t lineMask, uint8_t* dest, uint32_t destWidth, uint32_t destHeight, size_t destStride,
                        LineStep lineStep = LineStep::kView);

// RenderOneBitScaled for zoomX = zoomY = 128, 64 or 32 (a whole factor of
// 2, 4 or 8), the same bytes by a faster path; false (nothing written) for
// other zooms or when no scratch memory could be had for a very wide view.
bool RenderOneBitWhole(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoom, uint8_t lineMask,
                       uint8_t* dest, uint32_t destWidth, uint32_t destHeight, size_t destStride);

// Scale to gray: the page is drawn at half the zoom into two lines of twice
// the destination width at a time, and each pair is folded into one row of
// 4-bit gray indices (kGrayLevels). The destination is bottom-up with
// destStride = ((destWidth + 7) / 2) & ~3 bytes per row; rows below the part
// the page covers are left untouched (all of them for a scroll position
// beyond the page). A last pair that the page fills only half is folded with
// white below. `lines` is scratch space of at least
// 2 * destStride bytes. zoom must be at least 1.
void RenderOneBitGray(const PageBitmap& page, uint32_t scrollX, uint32_t scrollY, uint32_t zoom, uint8_t* dest,
                      uint32_t destWidth, uint32_t destHeight, uint8_t* lines);

// Gray index of a 2 x 2 block with n white pixels.
constexpr uint8_t kGrayLevels[5] = {0, 4, 8, 7, 15};
// T[t]: bits 7..4 of t are four pixels of an upper line, bits 3..0 the four
// pixels below them; the result is two gray pixels (left in the high nibble).
extern const uint8_t kGrayFold[256];

}  // namespace img
