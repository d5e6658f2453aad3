// TIFF LZW writer (Compression 5): the page rows, top first, as one
// continuous code stream in the TIFF form of the encoder, in one strip.
#include <algorithm>
#include <memory>

#include "../core/lines.h"
#include "../core/memory.h"
#include "lzwencode.h"
#include "tiff.h"
#include "writers.h"

namespace img {

namespace {

// 1-bit rows are expanded a batch at a time and fed in one call: every call
// loads and stores the encoder's state, a cost of its own for rows of a few
// hundred bytes that are mostly taken in whole runs. (4 KB and 64 KB
// batches measured the same.)
constexpr size_t kBatchBytes = 16384;

void LzwStrip(Ctx& c) {
  TiffRows rows(c);
  LzwEncoder lzw(c, LzwForm::kTiff);
  const PageBitmap& p = c.page;
  lzw.Start(9, p.BitsPerPixel == 1 ? 0xFF : -1);  // 0xFF: eight white pixels
  if (p.BitsPerPixel != 1) {
    for (uint32_t y = 0; y < p.Height; ++y) lzw.AddBytes(rows.Row(y), rows.Bytes());
  } else {
    const size_t rowBytes = rows.Bytes();
    const size_t batch = rowBytes < kBatchBytes ? kBatchBytes / rowBytes : 1;
    std::unique_ptr<uint8_t, void (*)(void*)> block(static_cast<uint8_t*>(AllocWorkBlock(batch * rowBytes)), FreeBlock);
    if (!block) Fail(IMG_NO_MEMORY);
    uint8_t* const buf = block.get();
    uint8_t** const lines = PageLines(p);
    for (uint32_t y = 0; y < p.Height;) {
      const size_t n = std::min<size_t>(batch, p.Height - y);
      for (size_t k = 0; k < n; ++k, ++y) ExpandRunLine(lines[p.Height - 1 - y], buf + k * rowBytes, p.Width);
      lzw.AddBytes(buf, n * rowBytes);
    }
  }
  lzw.Finish();
}

}  // namespace

void SaveTiffLzw(Ctx& c) { WriteTiffFile(c, 5, LzwStrip); }

}  // namespace img
