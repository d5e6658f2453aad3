// The page operations and the renderer of the image library as the viewer
// calls them. Each call takes the library lock (see AppState::LibraryLock).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/imglib.h"

ImgResult LibQueryFile(FileInfo* file);
ImgResult LibLoadPage(FileInfo* file, PageBitmap* page);
ImgResult LibSavePage(const char* name, PageBitmap* page, int32_t type);
ImgResult LibFreePage(PageBitmap* page);
void LibFreePageTable(FileInfo* file);

ImgResult LibInvert(PageBitmap* page);
ImgResult LibMirror(PageBitmap* page);
ImgResult LibFlipVertical(PageBitmap* page);
ImgResult LibRotate90(PageBitmap* page);
ImgResult LibScaleToFax(PageBitmap* page);
ImgResult LibScaleDouble(PageBitmap* page);
ImgResult LibResize(PageBitmap* page, uint32_t width, uint32_t height);
ImgResult LibCrop(PageBitmap* page, const ViewRecord* rect);
ImgResult LibBrightness(PageBitmap* page, int32_t darken);
ImgResult LibToGray(PageBitmap* page);
ImgResult LibModifyColors(PageBitmap* page, uint32_t request);
// Renders without taking the lock: the display code holds it already.
void RenderViewLocked(PageBitmap* page, ViewRecord* view);

// Bytes of a bottom-up bitmap buffer of this size and depth, with the slack
// the renderers rely on.
size_t DisplayStorageSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
