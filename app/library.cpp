#include "library.h"

#include "appstate.h"

#if __has_include(<ops/ops.h>)
#include <ops/ops.h>
#define KORVEL_HAVE_OPS 1
#endif
#if __has_include(<display/render.h>)
#include <display/render.h>
#define KORVEL_HAVE_RENDER 1
#endif

namespace {

template <typename F>
ImgResult Locked(F&& f) {
  LibraryGuard guard(g_app.LibraryLock);
  return f();
}

#ifndef KORVEL_HAVE_OPS
// Until the page operations are in the library they report an unsupported
// operation and change nothing.
ImgResult NotYet() { return IMG_UNSUPPORTED_COMPRESSION; }
#endif

}  // namespace

ImgResult LibQueryFile(FileInfo* file) { return Locked([&] { return ImgQueryFile(file); }); }
ImgResult LibLoadPage(FileInfo* file, PageBitmap* page) { return Locked([&] { return ImgLoadPage(file, page); }); }
ImgResult LibSavePage(const char* name, PageBitmap* page, int32_t type) {
  return Locked([&] { return ImgSavePage(name, page, type); });
}
ImgResult LibFreePage(PageBitmap* page) { return Locked([&] { return ImgFreePage(page); }); }
void LibFreePageTable(FileInfo* file) {
  Locked([&] {
    ImgFreePageTable(file);
    return IMG_OK;
  });
}

#ifdef KORVEL_HAVE_OPS
ImgResult LibInvert(PageBitmap* p) { return Locked([&] { return ImgInvert(p); }); }
ImgResult LibMirror(PageBitmap* p) { return Locked([&] { return ImgMirror(p); }); }
ImgResult LibFlipVertical(PageBitmap* p) { return Locked([&] { return ImgFlipVertical(p); }); }
ImgResult LibRotate90(PageBitmap* p) { return Locked([&] { return ImgRotate90(p); }); }
ImgResult LibScaleToFax(PageBitmap* p) { return Locked([&] { return ImgScaleToFax(p); }); }
ImgResult LibScaleDouble(PageBitmap* p) { return Locked([&] { return ImgScaleDouble(p); }); }
ImgResult LibResize(PageBitmap* p, uint32_t w, uint32_t h) { return Locked([&] { return ImgResize(p, w, h); }); }
ImgResult LibCrop(PageBitmap* p, const ViewRecord* r) { return Locked([&] { return ImgCrop(p, r); }); }
ImgResult LibBrightness(PageBitmap* p, int32_t d) { return Locked([&] { return ImgBrightness(p, d); }); }
ImgResult LibToGray(PageBitmap* p) { return Locked([&] { return ImgToGray(p); }); }
ImgResult LibModifyColors(PageBitmap* p, uint32_t r) { return Locked([&] { return ImgModifyColors(p, r); }); }
#else
ImgResult LibInvert(PageBitmap*) { return NotYet(); }
ImgResult LibMirror(PageBitmap*) { return NotYet(); }
ImgResult LibFlipVertical(PageBitmap*) { return NotYet(); }
ImgResult LibRotate90(PageBitmap*) { return NotYet(); }
ImgResult LibScaleToFax(PageBitmap*) { return NotYet(); }
ImgResult LibScaleDouble(PageBitmap*) { return NotYet(); }
ImgResult LibResize(PageBitmap*, uint32_t, uint32_t) { return NotYet(); }
ImgResult LibCrop(PageBitmap*, const ViewRecord*) { return NotYet(); }
ImgResult LibBrightness(PageBitmap*, int32_t) { return NotYet(); }
ImgResult LibToGray(PageBitmap*) { return NotYet(); }
ImgResult LibModifyColors(PageBitmap*, uint32_t) { return NotYet(); }
#endif

#ifdef KORVEL_HAVE_RENDER
void RenderViewLocked(PageBitmap* page, ViewRecord* view) { ImgRenderView(page, view); }
size_t DisplayStorageSize(uint32_t w, uint32_t h, uint32_t bpp) { return BitmapStorageSize(w, h, bpp); }
#else
void RenderViewLocked(PageBitmap*, ViewRecord*) {}
size_t DisplayStorageSize(uint32_t w, uint32_t h, uint32_t bpp) {
  size_t row = bpp == 1 ? ((w + 31) / 32) * 4 : bpp == 4 ? ((w + 7) / 2) & 0xFFFC : bpp == 8 ? (w + 3) & 0xFFFC : (3 * size_t{w} + 3) & ~size_t{3};
  return (size_t{h} + 1) * row + 4;
}
#endif
