#include "memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KV_RUN_STORE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_RUN_STORE_ASAN 1
#endif
#endif
#ifdef KV_RUN_STORE_ASAN
#include <sanitizer/asan_interface.h>
#endif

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

namespace {
// A large block (a page's pixels) is filled right after it is made: 2 MB
// pages cost one fault per 2 MB on the first touch instead of one per 4 KB;
// the faults of 4 KB pages are a third of loading a 36 MB uncompressed page.
void AdviseLargePages(void* block, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (!block || size < 2 * kHuge) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
}  // namespace

void* AllocBlock(size_t size) {
  if (InjectedFailure()) return nullptr;
  const size_t largest = g_largestAllowed.load(std::memory_order_relaxed);
  if (largest && size > largest) return nullptr;
  void* block = std::calloc(size ? size : 1, 1);
  AdviseLargePages(block, size);
  return block;
}

void* AllocWorkBlock(size_t size) {
  if (InjectedFailure()) return nullptr;
  const size_t largest = g_largestAllowed.load(std::memory_order_relaxed);
  if (largest && size > largest) return nullptr;
  return std::malloc(size ? size : 1);
}

void FreeBlock(void* block) { std::free(block); }

namespace {

// A run store mapping starts with this header; the page's Bits point just
// after it. It records how much of the mapping is committed, so that a
// released store can be cleared and handed to the next page as it is.
struct RunStoreHeader {
  size_t committed;  // bytes from the mapping's start that are read-write
};
constexpr size_t kRunStoreHeader = 64;  // keeps the lines 64-byte aligned

RunStoreHeader* HeaderOf(uint8_t* bits) { return reinterpret_cast<RunStoreHeader*>(bits - kRunStoreHeader); }

// Released stores kept for the next pages. Mapping, committing and unmapping
// a store, and above all the page faults on its fresh memory, cost a viewer
// or converter going through page after page more than clearing the memory
// the last page used. Few and small, so that little memory stays held.
constexpr size_t kSpareStores = 2;
constexpr size_t kSpareStoreMaxBytes = size_t{8} << 20;
std::atomic<uint8_t*> g_spareStores[kSpareStores];

// A kept store is poisoned under AddressSanitizer, so that a use of a page
// after it was freed is still found.
void PoisonSpare(uint8_t* mapping, size_t size, bool poison) {
#ifdef KV_RUN_STORE_ASAN
  if (poison) {
    __asan_poison_memory_region(mapping, size);
  } else {
    __asan_unpoison_memory_region(mapping, size);
  }
#else
  (void)mapping, (void)size, (void)poison;
#endif
}

uint8_t* TakeSpareStore() {
  for (auto& slot : g_spareStores) {
    if (!slot.load(std::memory_order_relaxed)) continue;
    uint8_t* mapping = slot.exchange(nullptr, std::memory_order_acquire);
    if (!mapping) continue;
    PoisonSpare(mapping, kRunStoreHeader, false);
    const size_t committed = reinterpret_cast<RunStoreHeader*>(mapping)->committed;
    PoisonSpare(mapping, committed, false);
    // The new page finds its store as zeroed as a fresh mapping.
    std::memset(mapping + kRunStoreHeader, 0, committed - kRunStoreHeader);
    return mapping + kRunStoreHeader;
  }
  return nullptr;
}

bool KeepSpareStore(uint8_t* mapping) {
  const size_t committed = reinterpret_cast<RunStoreHeader*>(mapping)->committed;
  if (committed > kSpareStoreMaxBytes) return false;
  PoisonSpare(mapping, committed, true);
  for (auto& slot : g_spareStores) {
    uint8_t* expected = nullptr;
    if (slot.compare_exchange_strong(expected, mapping, std::memory_order_release, std::memory_order_relaxed)) return true;
  }
  PoisonSpare(mapping, committed, false);
  return false;
}

}  // namespace

uint8_t* ReserveRunStore() {
  if (InjectedFailure()) return nullptr;
  if (uint8_t* bits = TakeSpareStore()) return bits;
  void* p = mmap(nullptr, kRunStoreReserve, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (mprotect(p, kRunStoreStep, PROT_READ | PROT_WRITE) != 0) {
    munmap(p, kRunStoreReserve);
    return nullptr;
  }
  auto* mapping = static_cast<uint8_t*>(p);
  reinterpret_cast<RunStoreHeader*>(mapping)->committed = kRunStoreStep;
  return mapping + kRunStoreHeader;
}

void ReleaseRunStore(uint8_t* bits) {
  if (!bits) return;
  uint8_t* mapping = bits - kRunStoreHeader;
  if (!KeepSpareStore(mapping)) munmap(mapping, kRunStoreReserve);
}

uint8_t* RunStoreCommitEnd(uint8_t* bits) { return bits - kRunStoreHeader + HeaderOf(bits)->committed; }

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

void StopIfDescribing(const Ctx& c) {
  if (c.describeOnly) throw Described{};
}

void AllocPixels(Ctx& c) {
  ValidatePageSize(c.page.Width, c.page.Height, c.page.BitsPerPixel);
  StopIfDescribing(c);
  ComputeRowSizes(c);
  c.page.Bits = static_cast<uint8_t*>(AllocBlock(size_t{c.rowStride} * c.page.Height + 4));
  if (!c.page.Bits) Fail(IMG_NO_MEMORY);
}

void StartOneBitPage(Ctx& c, bool topLineFirst) {
  c.page.BitsPerPixel = 1;
  ValidatePageSize(c.page.Width, c.page.Height, 1);
  StopIfDescribing(c);
  ComputeRowSizes(c);
  c.page.PaletteOrLines = AllocBlock(size_t{c.page.Height} * sizeof(uint8_t*));
  if (!c.page.PaletteOrLines) Fail(IMG_NO_MEMORY);
  c.page.Bits = ReserveRunStore();
  if (!c.page.Bits) Fail(IMG_NO_MEMORY);
  c.runWritePos = c.page.Bits;
  c.commitEnd = RunStoreCommitEnd(c.page.Bits);
  c.topLineFirst = topLineFirst;
  c.lineIndex = topLineFirst ? c.page.Height - 1 : 0;
  c.linesStored = 0;
  c.packedRows.stored = 0;
}

void RestartOneBitPage(Ctx& c, uint32_t height) {
  c.page.Height = height;
  c.runWritePos = c.page.Bits;
  c.lineIndex = c.topLineFirst ? height - 1 : 0;
  c.linesStored = 0;
  c.packedRows.stored = 0;
}

void EnsureRunSpace(Ctx& c, size_t need) {
  // Keep at least 16 KB of committed room ahead, as the commit mark rule does.
  need += 16 * 1024;
  if (static_cast<size_t>(c.commitEnd - c.runWritePos) >= need) return;
  uint8_t* mapping = c.page.Bits - kRunStoreHeader;
  size_t used = static_cast<size_t>(c.runWritePos - mapping);
  size_t want = used + need;
  want = (want + kRunStoreStep - 1) / kRunStoreStep * kRunStoreStep;
  if (want > kRunStoreReserve || InjectedFailure()) Fail(IMG_NO_MEMORY);
  size_t have = static_cast<size_t>(c.commitEnd - mapping);
  if (mprotect(mapping + have, want - have, PROT_READ | PROT_WRITE) != 0) Fail(IMG_NO_MEMORY);
  HeaderOf(c.page.Bits)->committed = want;
  c.commitEnd = mapping + want;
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
