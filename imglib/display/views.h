// The renderers behind ImgRenderView, one per kind of page. Each takes a
// checked view (the entry point has validated both records).
#pragma once

#include "core/imglib.h"

namespace img {

// 4, 8 and 24-bit pages: nearest-neighbour sampling by running sums.
void RenderColourView(const PageBitmap& page, const ViewRecord& view, uint32_t stride);

// 1-bit pages at 100% in the plain contrast modes.
void RenderOneBitActualSize(const PageBitmap& page, const ViewRecord& view, uint32_t stride);

}  // namespace img
