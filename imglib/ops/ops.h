// Page operations: geometric changes, tone and colour conversion. Each entry
// point works on a copy of the caller's record and writes it back only on
// success; a failed call leaves the page exactly as it was.
#pragma once

#include <cstdint>

#include "core/imglib.h"

// Complements the colours (1-bit: every run changes colour).
ImgResult ImgInvert(PageBitmap* page);
// Left to right. -2 when its work area cannot be had.
ImgResult ImgMirror(PageBitmap* page);
// Top to bottom.
ImgResult ImgFlipVertical(PageBitmap* page);
// A quarter turn clockwise; 180 and 270 degrees are composed by the callers.
ImgResult ImgRotate90(PageBitmap* page);
// To the 1728-pixel fax width; 1-bit pages also get 204 x 196 dpi.
ImgResult ImgScaleToFax(PageBitmap* page);
// Twice the width and the height.
ImgResult ImgScaleDouble(PageBitmap* page);
// To newWidth x newHeight, nearest neighbour (1-bit: black over white).
ImgResult ImgResize(PageBitmap* page, uint32_t newWidth, uint32_t newHeight);
// Keeps the rectangle ScrollX, ScrollY (left, top), DestWidth x DestHeight.
ImgResult ImgCrop(PageBitmap* page, const ViewRecord* rect);
// darken = 0 brightens by 16 levels, anything else darkens. Not for 1-bit pages.
ImgResult ImgBrightness(PageBitmap* page, int32_t darken);
// Gray values (B + 2G + R) / 4 in place. Not for 1-bit pages.
ImgResult ImgToGray(PageBitmap* page);
// request = new bits per pixel x 256 + method (0 best colours, 1 pattern
// dither, 2 or other: error diffusion).
ImgResult ImgModifyColors(PageBitmap* page, uint32_t request);
