// Memory blocks, page allocation with the size limits, and the run store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "context.h"

namespace img {

// Zero-filled block, or null when the system refuses (or a test injected a
// failure).
void* AllocBlock(size_t size);
// The same without the filling, for work memory that is written before it
// is read: a large block taken again from the heap is not cleared each time.
void* AllocWorkBlock(size_t size);
void FreeBlock(void* block);

// Owner of a block from AllocBlock or AllocWorkBlock.
struct BlockDeleter {
  void operator()(void* p) const { FreeBlock(p); }
};
template <typename T>
using Block = std::unique_ptr<T, BlockDeleter>;

// Run store of a 1-bit page: address space reserved once, committed as it
// grows, never moved. The store starts zero-filled (a released one may be
// cleared and reused); the page's Bits is the pointer ReserveRunStore gives.
uint8_t* ReserveRunStore();  // null on failure
void ReleaseRunStore(uint8_t* bits);
// The end of the store's committed, writable part.
uint8_t* RunStoreCommitEnd(uint8_t* bits);

// Row sizes of the working page.
void ComputeRowSizes(Ctx& c);
uint32_t RowBytesFor(uint32_t width, uint32_t bitsPerPixel);
uint32_t RowStrideFor(uint32_t width, uint32_t bitsPerPixel);

// Checks width, height and depth against the page limits: -6 for a size the
// page format cannot describe, -2 beyond the memory cap.
void ValidatePageSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);
ImgResult CheckPageSize(uint32_t width, uint32_t height, uint32_t bitsPerPixel);

// Thrown where a describing load ends: the reader has settled the page's
// size and depth and checked its header, and the pixels are not wanted.
struct Described {};
// Readers reach this before they decode; AllocPixels and StartOneBitPage
// call it, and so must a reader that decodes before it allocates the page.
void StopIfDescribing(const Ctx& c);

// Allocate the working page's memory (size checked first, -2 on failure).
void AllocPalette(Ctx& c);  // 768 bytes into PaletteOrLines
void AllocPixels(Ctx& c);   // RowStride x Height + 4 into Bits
// Line table and run store for a 1-bit page of the working geometry.
void StartOneBitPage(Ctx& c, bool topLineFirst);
// Empties a started 1-bit page for `height` new lines (no more than it was
// started with), keeping its memory.
void RestartOneBitPage(Ctx& c, uint32_t height);
// Makes room for at least `need` more bytes at runWritePos (commits in steps).
void EnsureRunSpace(Ctx& c, size_t need);

// Frees words 5 and 6 of a page by its depth and clears them.
void FreePageMemory(PageBitmap& page);

namespace testing {
// The next `n` allocations succeed, the one after fails (and every later one
// until reset). n < 0 turns injection off.
void FailAllocationAfter(long n);
// Every block larger than `bytes` is refused (0: no limit). Shows that a
// reader checks its data before allocating a page.
void FailAllocationsAbove(size_t bytes);
}  // namespace testing

}  // namespace img
