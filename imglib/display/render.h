// Rendering a page into a view: the part of the page that a scroll position
// and zoom select, drawn into a bottom-up device-independent bitmap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/imglib.h"

// Draws the view of the page into view->DestBits. The destination is
// bottom-up (the first row in memory is the bottom row of the picture), each
// row DisplayStride(DestWidth, depth) bytes, depth DisplayDepth(page, Contrast):
//   1-bit pages, Contrast 0..3: 1 bit, 1 = white, most significant bit left;
//     every row is set to white first.
//   1-bit pages, Contrast 4 (scale to gray): 4-bit indices of kGrayLevels;
//     the rows the page covers are written whole (white past its right edge),
//     the rows below it are left as they were.
//   4, 8, 24-bit pages: the page's own depth (palette indices, or blue, green,
//     red); pixels outside the part the page covers are left as they were.
// Neither record is changed. A record that cannot describe a view (null
// pointers, Zoom 0, a negative scroll position, a page geometry or depth the
// library does not make, Contrast above 4, a row stride over 65532 bytes) is
// refused with IMG_BAD_HEADER before anything is written; IMG_NO_MEMORY only
// when a gray view wider than 4096 pixels cannot get its line buffer.
ImgResult ImgRenderView(PageBitmap* page, ViewRecord* view);

// Bytes to allocate for a bottom-up bitmap that views render into:
// (height + 1) rows plus 4, the slack the renderers may rely on.
size_t BitmapStorageSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// Row bytes of a view bitmap of the given depth (1, 4, 8 or 24).
uint32_t DisplayStride(uint32_t width, uint32_t bitsPerPixel);

// Depth of the view bitmap of a page: 4 for a 1-bit page in scale to gray
// (Contrast 4), otherwise the page's own depth.
uint32_t DisplayDepth(uint32_t pageBitsPerPixel, uint32_t contrast);

// The colours of a scale-to-gray view by index (blue, green, red); indices
// that the view never uses are black.
extern const uint8_t kGrayViewPalette[16][3];
