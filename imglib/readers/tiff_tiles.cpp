// Tiled TIFF pages and pages stored plane by plane: a band of chunk rows is
// decoded into work memory, chunk beside chunk and plane below plane, and
// its rows then go through the row sink as the rows of a strip would.
// CCITT tiles are decoded as little pages of their own.
#include <algorithm>
#include <cstring>
#include <memory>

#include "../core/lines.h"
#include "../core/memory.h"
#include "faxdecode.h"
#include "inflate.h"
#include "tiff_strips.h"

namespace img {

namespace {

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

// CCITT tiles: the fax decoders write whole lines of their page, so each
// tile becomes a 1-bit page TileWidth wide, whose lines are then expanded
// into the band (1 = white, as the page's file rows).
class FaxTiles {
 public:
  FaxTiles(uint32_t width, uint32_t length) : lines_(width) {
    page_.c.page.Width = width;
    page_.c.page.Height = length;
    StartOneBitPage(page_.c, false);
  }

  void Decode(Ctx& c, uint64_t offset, uint8_t* first, size_t stride, uint32_t rows) {
    Ctx& t = page_.c;
    RestartOneBitPage(t, rows);
    FileFaxSource src(c, offset);
    // As for strips: every tile starts on a byte boundary, against a white line.
    switch (c.tiff.compression) {
      case 2: DecodeMhRows(t, src, rows); break;
      case 3: DecodeG3Rows(t, lines_, src, rows, (c.tiff.t4Options & 1) != 0); break;
      default: DecodeG4Rows(t, lines_, src, rows); break;
    }
    if (LinesStored(t) != rows) Fail(IMG_BAD_DATA);
    const uint8_t* const* table = PageLines(t.page);
    for (uint32_t r = 0; r < rows; ++r) ExpandRunLine(table[r], first + r * stride, t.page.Width);
  }

 private:
  struct TilePage {
    Ctx c;
    ~TilePage() { FreePageMemory(c.page); }
  } page_;  // first: freed when a later member's setup fails
  FaxLines lines_;
};

bool IsFax(uint32_t compression) { return compression == 2 || compression == 3 || compression == 4; }

// The work memory a group of bands of a page stored plane by plane may take.
constexpr uint64_t kPlaneGroupBytes = 1 << 20;

// Tiles of RGB pixels of 8-bit samples, each row finished straight into its
// page row, cut at the page's right edge.
void ReadTilesIntoPage(Ctx& c, const TiffChunks& k, TiffRowSink& tile) {
  const uint32_t height = c.page.Height;
  const size_t chunkRow = tile.FileRowBytes();
  const size_t pageRow = size_t{c.page.Width} * 3;
  std::unique_ptr<InflateMemory> inflate;
  const uint32_t comp = c.tiff.compression;
  if (comp == 8 || comp == 32946) inflate = std::make_unique<InflateMemory>(uint64_t{k.length} * chunkRow);
  for (uint32_t y = 0; y < k.down; ++y) {
    const uint32_t rows = std::min(k.length, height - y * k.length);
    uint8_t* top = c.page.Bits + size_t{y} * k.length * c.rowStride;
    for (uint32_t x = 0; x < k.across; ++x) {
      const size_t left = x * chunkRow;  // within the page row: the tiles across just cover it
      tile.StartTileInPage(top + left, c.rowStride, rows, std::min(chunkRow, pageRow - left));
      DecodeTiffChunk(c, k.offsets[size_t{y} * k.across + x], tile, inflate.get());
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
  const size_t bandBytes = stride * k.length;  // one plane of a band
  // Each plane's chunks follow one another in the file: bands taken a group
  // at a time, plane by plane, read a plane's chunks through one file window
  // rather than one read of the window for every chunk.
  const uint32_t group =
      k.planes == 1 ? 1 : static_cast<uint32_t>(std::clamp<uint64_t>(kPlaneGroupBytes / std::max<uint64_t>(1, bandBytes * k.planes), 1,
                                                                std::max<uint32_t>(1, k.down)));
  const size_t planeBytes = bandBytes * group;
  // Tiles of RGB pixels of 8-bit samples go straight into the page rows:
  // no band, and no second pass over it.
  const uint32_t comp = c.tiff.compression;
  const bool intoPage = k.planes == 1 && !IsFax(comp) && c.page.BitsPerPixel == 24 && samples == 3 && sampleBits == 8;
  if (intoPage) return ReadTilesIntoPage(c, k, tile);
  Block<uint8_t> band(Alloc(planeBytes * k.planes));
  Block<uint8_t> row;
  if (k.planes != 1) row.reset(Alloc(page.FileRowBytes()));
  std::unique_ptr<InflateMemory> inflate;
  if (comp == 8 || comp == 32946) inflate = std::make_unique<InflateMemory>(uint64_t{k.length} * chunkRow);
  std::unique_ptr<FaxTiles> fax;
  if (IsFax(comp)) fax = std::make_unique<FaxTiles>(k.width, k.length);
  const uint32_t* off = k.offsets;
  for (uint32_t top = 0; top < k.down; top += group) {
    const uint32_t bands = std::min(group, k.down - top);
    for (uint32_t p = 0; p < k.planes; ++p) {
      for (uint32_t g = 0; g < bands; ++g) {
        const uint32_t y = top + g;
        const uint32_t rows = std::min(k.length, height - y * k.length);
        for (uint32_t x = 0; x < k.across; ++x) {
          uint8_t* first = band.get() + p * planeBytes + g * bandBytes + x * chunkRow;
          const uint64_t offset = off[(size_t{p} * k.down + y) * k.across + x];
          if (fax) {
            fax->Decode(c, offset, first, stride, rows);
            continue;
          }
          tile.StartTile(first, stride, rows);
          DecodeTiffChunk(c, offset, tile, inflate.get());
        }
      }
    }
    const uint32_t rows = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{bands} * k.length, height - top * k.length));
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
