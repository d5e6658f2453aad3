/*
 * Puts the image library behind one lock: the Lib calls run their Img counterpart through Locked,
 * which holds g_app.LibraryLock for that single call. The two functions at the end take no lock,
 * so display code can call them while it already holds it.
 */
#include "library.h"

#include "appstate.h"

#include "display/render.h"
#include "ops/ops.h"

namespace {

// The guard lives until f has returned, so the lock covers one call only. Another thread may take
// it between two Lib calls; two in a row are not one locked step.
template <typename F>
ImgResult Locked(F&& f) {
  LibraryGuard guard(g_app.LibraryLock);
  return f();
}


}  // namespace

ImgResult LibQueryFile(FileInfo* file) { return Locked([&] { return ImgQueryFile(file); }); }
ImgResult LibLoadPage(FileInfo* file, PageBitmap* page) { return Locked([&] { return ImgLoadPage(file, page); }); }
ImgResult LibSavePage(const char* name, PageBitmap* page, int32_t type) {
  return Locked([&] { return ImgSavePage(name, page, type); });
}
ImgResult LibFreePage(PageBitmap* page) { return Locked([&] { return ImgFreePage(page); }); }
void LibFreePageTable(FileInfo* file) {
  // Locked has to return an ImgResult; this IMG_OK only satisfies that type and is dropped.
  Locked([&] {
    ImgFreePageTable(file);
    return IMG_OK;
  });
}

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

void RenderViewLocked(PageBitmap* page, ViewRecord* view) { ImgRenderView(page, view); }
size_t DisplayStorageSize(uint32_t w, uint32_t h, uint32_t bpp) { return BitmapStorageSize(w, h, bpp); }
