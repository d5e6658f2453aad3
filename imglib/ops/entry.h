// The entry protocol shared by the page operations.
#pragma once

#include <new>

#include "core/context.h"
#include "core/memory.h"

namespace img {

// Frees the memory of `from` that `keep` does not hold as well, by the depth
// of `from` (a 1-bit page's Bits is a run store).
inline void FreeReplaced(const PageBitmap& from, const PageBitmap& keep) {
  if (from.Bits && from.Bits != keep.Bits) {
    if (from.BitsPerPixel == 1) {
      ReleaseRunStore(from.Bits);
    } else {
      FreeBlock(from.Bits);
    }
  }
  if (from.PaletteOrLines && from.PaletteOrLines != keep.PaletteOrLines) FreeBlock(from.PaletteOrLines);
}

// Runs `body` on a working copy of the caller's page. The body either changes
// memory in place (only after everything that can fail) or builds new memory
// into c.page. On success the old memory that is no longer referenced is
// freed and the record copied back; on failure only the new memory goes.
template <typename Body>
ImgResult RunPageOperation(PageBitmap* page, Body&& body) {
  if (!page) return IMG_BAD_HEADER;
  Ctx c;
  c.page = *page;
  const PageBitmap original = *page;
  try {
    body(c);
  } catch (const Failure& f) {
    FreeReplaced(c.page, original);
    return f.code;
  } catch (const std::bad_alloc&) {
    FreeReplaced(c.page, original);
    return IMG_NO_MEMORY;
  }
  FreeReplaced(original, c.page);
  *page = c.page;
  return IMG_OK;
}

// A zero-filled scratch block for one call.
class WorkArea {
 public:
  explicit WorkArea(size_t size) : p_(static_cast<uint8_t*>(AllocBlock(size))) {
    if (!p_) Fail(IMG_NO_MEMORY);
  }
  ~WorkArea() { FreeBlock(p_); }
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;
  uint8_t* data() const { return p_; }
  template <typename T>
  T* as() const {
    return reinterpret_cast<T*>(p_);
  }

 private:
  uint8_t* p_;
};

// Detaches the page memory from c.page so that a new page of the given
// geometry and depth can be built there; the old record is returned.
inline PageBitmap BeginNewPage(Ctx& c, uint32_t width, uint32_t height, uint32_t bitsPerPixel) {
  PageBitmap old = c.page;
  ValidatePageSize(width, height, bitsPerPixel);
  c.page.Width = width;
  c.page.Height = height;
  c.page.BitsPerPixel = bitsPerPixel;
  c.page.Bits = nullptr;
  c.page.PaletteOrLines = nullptr;
  return old;
}

}  // namespace img
