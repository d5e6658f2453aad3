#include "memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace img {

namespace {
std::atomic<long> g_allocationsLeft{-1};
std::atomic<size_t> g_largestAllowed{0};

bool InjectedFailure() {
  long left = g_allocationsLeft.load(std::memory_order_relaxed);
  if (left < 0) return false;
  if (left == 0) return true;
  g_allocationsLeft.fetch_sub(1, std::memory_order_relaxed);
  return false;
}
}  // namespace

namespace testing {
void FailAllocationAfter(long n) { g_allocationsLeft.store(n); }
void FailAllocationsAbove(size_t bytes) { g_largestAllowed.store(bytes); }
}  // namespace testing

void Fail(ImgResult code) { throw Failure{code}; }

void* AllocBlock(size_t size) {
  if (InjectedFailure()) return nullptr;
  const size_t largest = g_largestAllowed.load(std::memory_order_relaxed);
  if (largest && size > largest) return nullptr;
  return std::calloc(size ? size : 1, 1);
}

void FreeBlock(void* block) { std::free(block); }

uint8_t* ReserveRunStore() {
  if (InjectedFailure()) return nullptr;
  void* p = mmap(nullptr, kRunStoreReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (mprotect(p, kRunStoreStep, PROT_READ | PROT_WRITE) != 0) {
    munmap(p, kRunStoreReserve);
    return nullptr;
  }
  return static_cast<uint8_t*>(p);
}

void ReleaseRunStore(uint8_t* base) {
  if (base) munmap(base, kRunStoreReserve);
}

uint32_t RowBytesFor(uint32_t width, uint32_t bpp) {
  switch (bpp) {
    case 4: return static_cast<uint32_t>((uint64_t{width} + 1) / 2);
    case 8: return width;
    case 24: return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{width} * 3, 0xFFFFFFFFu));
    default: return static_cast<uint32_t>((uint64_t{width} + 7) / 8);
  }
}

uint32_t RowStrideFor(uint32_t width, uint32_t bpp) {
  // Saturates rather than wrapping to 0 for widths near 2^32, so that the
  // page limits refuse them.
  return static_cast<uint32_t>(std::min<uint64_t>((uint64_t{RowBytesFor(width, bpp)} + 3) & ~uint64_t{3}, 0xFFFFFFFCu));
}

void ComputeRowSizes(Ctx& c) {
  c.rowBytes = RowBytesFor(c.page.Width, c.page.BitsPerPixel);
  c.rowStride = RowStrideFor(c.page.Width, c.page.BitsPerPixel);
}

ImgResult CheckPageSize(uint32_t width, uint32_t height, uint32_t bpp) {
  if (width == 0 || height == 0) return IMG_BAD_HEADER;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return IMG_UNSUPPORTED_DEPTH;
  if (height > kMaxHeight) return IMG_BAD_HEADER;
  if (bpp == 1) {
    if (width > kMaxOneBitWidth) return IMG_BAD_HEADER;
    return IMG_OK;
  }
  if (RowStrideFor(width, bpp) > kMaxRowStride) return IMG_BAD_HEADER;
  if (uint64_t{RowStrideFor(width, bpp)} * height > kMaxPixelBytes) return IMG_NO_MEMORY;
  return IMG_OK;
}

void ValidatePageSize(uint32_t width, uint32_t height, uint32_t bpp) {
  ImgResult r = CheckPageSize(width, height, bpp);
  if (r != IMG_OK) Fail(r);
}

void AllocPalette(Ctx& c) {
  if (c.page.PaletteOrLines) return;
  c.page.PaletteOrLines = AllocBlock(768);
  if (!c.page.PaletteOrLines) Fail(IMG_NO_MEMORY);
}

void AllocPixels(Ctx& c) {
  ValidatePageSize(c.page.Width, c.page.Height, c.page.BitsPerPixel);
  ComputeRowSizes(c);
  c.page.Bits = static_cast<uint8_t*>(AllocBlock(size_t{c.rowStride} * c.page.Height + 4));
  if (!c.page.Bits) Fail(IMG_NO_MEMORY);
}

void StartOneBitPage(Ctx& c, bool topLineFirst) {
  c.page.BitsPerPixel = 1;
  ValidatePageSize(c.page.Width, c.page.Height, 1);
  ComputeRowSizes(c);
  c.page.PaletteOrLines = AllocBlock(size_t{c.page.Height} * sizeof(uint8_t*));
  if (!c.page.PaletteOrLines) Fail(IMG_NO_MEMORY);
  c.page.Bits = ReserveRunStore();
  if (!c.page.Bits) Fail(IMG_NO_MEMORY);
  c.runWritePos = c.page.Bits;
  c.commitEnd = c.page.Bits + kRunStoreStep;
  c.topLineFirst = topLineFirst;
  c.lineIndex = topLineFirst ? c.page.Height - 1 : 0;
  c.linesStored = 0;
}

void EnsureRunSpace(Ctx& c, size_t need) {
  // Keep at least 16 KB of committed room ahead, as the commit mark rule does.
  need += 16 * 1024;
  if (static_cast<size_t>(c.commitEnd - c.runWritePos) >= need) return;
  uint8_t* base = c.page.Bits;
  size_t used = static_cast<size_t>(c.runWritePos - base);
  size_t want = used + need;
  want = (want + kRunStoreStep - 1) / kRunStoreStep * kRunStoreStep;
  if (want > kRunStoreReserve || InjectedFailure()) Fail(IMG_NO_MEMORY);
  size_t have = static_cast<size_t>(c.commitEnd - base);
  if (mprotect(base + have, want - have, PROT_READ | PROT_WRITE) != 0) Fail(IMG_NO_MEMORY);
  c.commitEnd = base + want;
}

void FreePageMemory(PageBitmap& page) {
  if (page.BitsPerPixel == 1) {
    ReleaseRunStore(page.Bits);
  } else {
    FreeBlock(page.Bits);
  }
  FreeBlock(page.PaletteOrLines);
  page.Bits = nullptr;
  page.PaletteOrLines = nullptr;
}

}  // namespace img
