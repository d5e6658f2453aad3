// Tiled TIFF pages and pages stored plane by plane: a band of chunk rows is
// decoded into work memory, chunk beside chunk and plane below plane, and
// its rows then go through the row sink as the rows of a strip would.
#include <algorithm>
#include <cstring>
#include <memory>

#include "../core/lines.h"
#include "../core/memory.h"
#include "inflate.h"
#include "tiff_strips.h"

namespace img {

namespace {

struct BlockDeleter {
  void operator()(void* p) const { FreeBlock(p); }
};

uint8_t* Alloc(size_t size) {
  auto* p = static_cast<uint8_t*>(AllocWorkBlock(size));
  if (!p) Fail(IMG_NO_MEMORY);
  return p;
}

// Sample x of a row of `bits`-bit samples (1, 2 or 4), the first in the top bits.
uint32_t GetSample(const uint8_t* row, size_t x, uint32_t bits) {
  const size_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// Row `r` of every plane, interleaved into a row of pixels of `planes`
// samples, as a page stored pixel by pixel has it.
void InterleavePlanes(const uint8_t* band, size_t planeBytes, size_t stride, uint32_t r, uint32_t planes,
                      uint32_t width, uint32_t bits, uint8_t* out, size_t outBytes) {
  const uint8_t* first = band + size_t{r} * stride;
  if (bits % 8 == 0) {
    // Whole bytes: 8-bit samples, or 16-bit ones as byte pairs.
    const size_t b = bits / 8, n = size_t{width} * b, step = size_t{planes} * b;
    for (uint32_t p = 0; p < planes; ++p) {
      const uint8_t* in = first + p * planeBytes;
      uint8_t* o = out + p * b;
      if (b == 1) {
        for (size_t i = 0; i < n; ++i) o[i * step] = in[i];
      } else {
        for (size_t i = 0; i < n; i += 2, o += step) o[0] = in[i], o[1] = in[i + 1];
      }
    }
    return;
  }
  std::memset(out, 0, outBytes);
  for (uint32_t p = 0; p < planes; ++p) {
    const uint8_t* in = first + p * planeBytes;
    for (uint32_t x = 0; x < width; ++x) {
      const size_t bit = (size_t{x} * planes + p) * bits;
      out[bit / 8] |= static_cast<uint8_t>(GetSample(in, x, bits) << (8 - bits - bit % 8));
    }
  }
}

}  // namespace

void ReadTiffBands(Ctx& c, const TiffChunks& k, uint32_t samples, uint32_t sampleBits, uint32_t predictor) {
  const uint32_t height = c.page.Height;
  TiffRowSink tile(c, k.planes == 1 ? samples : 1, sampleBits, predictor, k.width);
  TiffRowSink page(c, samples, sampleBits, 1);
  const size_t chunkRow = tile.FileRowBytes();
  const size_t stride = chunkRow * k.across;
  const size_t planeBytes = stride * k.length;
  std::unique_ptr<uint8_t, BlockDeleter> band(Alloc(planeBytes * k.planes));
  std::unique_ptr<uint8_t, BlockDeleter> row;
  if (k.planes != 1) row.reset(Alloc(page.FileRowBytes()));
  std::unique_ptr<InflateMemory> inflate;
  const uint32_t comp = c.tiff.compression;
  if (comp == 8 || comp == 32946) inflate = std::make_unique<InflateMemory>(uint64_t{k.length} * chunkRow);
  const uint32_t* off = k.offsets;
  for (uint32_t y = 0; y < k.down; ++y) {
    const uint32_t rows = std::min(k.length, height - y * k.length);
    for (uint32_t p = 0; p < k.planes; ++p) {
      for (uint32_t x = 0; x < k.across; ++x) {
        tile.StartTile(band.get() + p * planeBytes + x * chunkRow, stride, rows);
        DecodeTiffChunk(c, off[(size_t{p} * k.down + y) * k.across + x], tile, inflate.get());
      }
    }
    page.StartStrip(rows);
    for (uint32_t r = 0; r < rows; ++r) {
      const uint8_t* from = band.get() + r * stride;
      if (k.planes != 1) {
        InterleavePlanes(band.get(), planeBytes, stride, r, k.planes, c.page.Width, sampleBits, row.get(),
                         page.FileRowBytes());
        from = row.get();
      }
      page.Put(from, page.FileRowBytes());
    }
  }
  if (c.page.BitsPerPixel == 1 && LinesStored(c) != height) Fail(IMG_BAD_DATA);
}

}  // namespace img
