// Photo CD image packs (five resolutions of one PhotoYCC image) and overview
// packs (thumbnails of every image), read as 8-bit grey or 24-bit colour.
#include <algorithm>
#include <memory>

#include "../core/io.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "photocd.h"
#include "readers.h"

namespace img {

namespace {

// The caller's option word: bits 0-3 resolution index, bits 4-7 colour choice.
struct PcdOptions {
  uint32_t resolution;
  bool colour;
};
PcdOptions OptionsOf(uint32_t word) { return {std::min(word & 0x0F, 4u), ((word >> 4) & 0x0F) != 0}; }

struct PcdResolution {
  uint32_t width, height;
  uint64_t planesAt;  // base-layout planes; 0 for the resolutions built from the base
};
constexpr PcdResolution kResolutions[5] = {
    {192, 128, 0x2000}, {384, 256, 0xB800}, {768, 512, 0x30000}, {1536, 1024, 0}, {3072, 2048, 0},
};
constexpr uint32_t kBase = 2;
constexpr uint64_t k4BaseTables = 0xC2000;
// A pack that ends before the 4Base Huffman table holds nothing beyond the
// base image (ImageMagick writes 788480-byte packs): the higher resolutions
// are not present, rather than corrupt.
constexpr uint64_t kBaseOnlyFileSize = k4BaseTables;
constexpr uint64_t k4BaseResiduals = 0xC2800;
constexpr uint64_t k16BaseTablesAfter = 12 * 2048;  // from the end of the 4base residuals
constexpr uint64_t k16BaseResidualsAfter = 14 * 2048;
constexpr uint64_t kAttributeByte = 0xE02;
constexpr uint64_t kOverviewFirst = 0x2800;
constexpr uint64_t kOverviewStride = 36864;

// PhotoYCC to RGB with 12 fraction bits: about 1.3584 Y, 2.2180 (C1 - 156),
// 1.8215 (C2 - 137), -0.4302 (C1 - 156) and -0.9272 (C2 - 137).
struct YccTables {
  int32_t luma[256], c1Blue[256], c2Red[256], c1Green[256], c2Green[256];
};
constexpr YccTables MakeYccTables() {
  YccTables t{};
  for (int32_t v = 0; v < 256; ++v) {
    t.luma[v] = 5564 * v;
    t.c1Blue[v] = 9085 * v - 1417185;
    t.c2Red[v] = 7461 * v - 1022138;
    t.c1Green[v] = 274940 - 1762 * v;
    t.c2Green[v] = 520268 - 3798 * v;
  }
  return t;
}
constexpr YccTables kYcc = MakeYccTables();

inline uint8_t Clamp12(int32_t v) { return static_cast<uint8_t>(std::clamp(v >> 12, 0, 255)); }

struct BlockFree {
  void operator()(uint8_t* p) const { FreeBlock(p); }
};
using Block = std::unique_ptr<uint8_t, BlockFree>;

Block NewBlock(size_t size) {
  Block b(static_cast<uint8_t*>(AllocBlock(size)));
  if (!b) Fail(IMG_NO_MEMORY);
  return b;
}

// The planes of one image, each allocated for the page size.
struct PcdImage {
  uint32_t width, height;  // page size
  bool colour;
  Block yBlock, c1Block, c2Block;
  PcdPlane y, c1, c2;

  PcdImage(uint32_t w, uint32_t h, bool wantColour) : width(w), height(h), colour(wantColour) {
    size_t size = size_t{w} * h + 4;
    yBlock = NewBlock(size);
    y.data = yBlock.get();
    if (colour) {
      c1Block = NewBlock(size);
      c2Block = NewBlock(size);
      c1.data = c1Block.get();
      c2.data = c2Block.get();
    }
  }
};

// Base layout: per pair of rows two luminance rows, then half a row of each
// chrominance plane. Reads as many pairs as fit in the buffer at a time.
void ReadBasePlanes(Ctx& c, uint64_t offset, PcdImage& im, uint32_t w, uint32_t h) {
  const size_t pairBytes = size_t{3} * w;
  const uint32_t pairsPerRead = static_cast<uint32_t>(kIoBufferSize / pairBytes);
  im.y.width = w;
  im.y.height = h;
  im.c1.width = im.c2.width = w / 2;
  im.c1.height = im.c2.height = h / 2;
  for (uint32_t pair = 0; pair < h / 2; pair += pairsPerRead) {
    uint32_t n = std::min(pairsPerRead, h / 2 - pair);
    size_t want = n * pairBytes;
    if (ReadChunkAt(c, offset + pair * pairBytes, want) < want) Fail(IMG_BAD_DATA);
    const uint8_t* s = c.io.start;
    for (uint32_t k = 0; k < n; ++k, s += pairBytes) {
      uint32_t r = pair + k;
      std::copy_n(s, 2 * size_t{w}, im.y.data + size_t{2 * r} * w);
      if (im.colour) {
        std::copy_n(s + 2 * size_t{w}, w / 2, im.c1.data + size_t{r} * (w / 2));
        std::copy_n(s + 5 * size_t{w} / 2, w / 2, im.c2.data + size_t{r} * (w / 2));
      }
    }
  }
}

// 4base and 16base: the base image doubled, plus the residuals.
void BuildHigherResolution(Ctx& c, PcdImage& im, uint32_t index) {
  ReadBasePlanes(c, kResolutions[kBase].planesAt, im, kResolutions[kBase].width, kResolutions[kBase].height);
  if (im.colour) {
    DoublePlane(im.c1);
    DoublePlane(im.c2);
  }
  DoublePlane(im.y);
  auto tables = std::make_unique<PcdHuffman[]>(3);
  ReadPcdHuffman(c, k4BaseTables, tables.get(), 1);
  PcdPlane* const lumaOnly[3] = {&im.y, nullptr, nullptr};
  const PcdHuffman* const lumaTable[3] = {&tables[0], nullptr, nullptr};
  uint64_t end = DecodePcdResiduals(c, k4BaseResiduals, lumaOnly, lumaTable, im.y.height);
  if (index < 4) return;
  PcdPlane* planes[3] = {&im.y, nullptr, nullptr};
  if (im.colour) {
    DoublePlane(im.c1);
    DoublePlane(im.c2);
    planes[1] = &im.c1;
    planes[2] = &im.c2;
  }
  DoublePlane(im.y);
  ReadPcdHuffman(c, end + k16BaseTablesAfter, tables.get(), 3);
  const PcdHuffman* const all[3] = {&tables[0], &tables[1], &tables[2]};
  DecodePcdResiduals(c, end + k16BaseResidualsAfter, planes, all, im.y.height);
}

enum class Turn { kNone, kClockwise, kCounterClockwise };

// Where source pixel (x, y) goes in a page of the turned size: the start of
// row y and the step from one x to the next.
struct Placement {
  uint8_t* rowStart;
  ptrdiff_t step;
};
Placement PlaceRow(const Ctx& c, Turn turn, uint32_t y, uint32_t srcW, uint32_t srcH, uint32_t bytes) {
  uint8_t* d = c.page.Bits;
  ptrdiff_t stride = c.rowStride;
  switch (turn) {
    case Turn::kClockwise:  // source row y becomes column srcH - 1 - y
      return {d + size_t{srcH - 1 - y} * bytes, stride};
    case Turn::kCounterClockwise:  // source row y becomes column y, read bottom up
      return {d + size_t{srcW - 1} * stride + size_t{y} * bytes, -stride};
    case Turn::kNone:
      break;
  }
  return {d + size_t{y} * stride, static_cast<ptrdiff_t>(bytes)};
}

// The page's size is settled before any plane is read, so that describing
// a pack ends here.
void SetPageSize(Ctx& c, const PcdResolution& res, Turn turn) {
  bool swap = turn != Turn::kNone;
  c.page.Width = swap ? res.height : res.width;
  c.page.Height = swap ? res.width : res.height;
  ComputeRowSizes(c);
  StopIfDescribing(c);
}

void MakeGreyPage(Ctx& c, PcdImage& im, Turn turn) {
  AllocPalette(c);
  FillGreyRamp(PagePalette(c.page));
  const size_t n = size_t{im.width} * im.height;
  if (turn == Turn::kNone) {
    // The luminance plane becomes the page (rows of a multiple of 4 bytes).
    uint8_t* y = im.y.data;
    for (size_t i = 0; i < n; ++i) y[i] = Clamp12(kYcc.luma[y[i]]);
    c.page.Bits = im.yBlock.release();
    return;
  }
  AllocPixels(c);
  for (uint32_t r = 0; r < im.height; ++r) {
    const uint8_t* s = im.y.data + size_t{r} * im.width;
    Placement p = PlaceRow(c, turn, r, im.width, im.height, 1);
    uint8_t* d = p.rowStart;
    for (uint32_t x = 0; x < im.width; ++x, d += p.step) *d = Clamp12(kYcc.luma[s[x]]);
  }
}

void MakeColourPage(Ctx& c, PcdImage& im, Turn turn) {
  DoublePlane(im.c1);
  DoublePlane(im.c2);
  AllocPixels(c);
  for (uint32_t r = 0; r < im.height; ++r) {
    size_t at = size_t{r} * im.width;
    const uint8_t* ys = im.y.data + at;
    const uint8_t* c1s = im.c1.data + at;
    const uint8_t* c2s = im.c2.data + at;
    Placement p = PlaceRow(c, turn, r, im.width, im.height, 3);
    uint8_t* d = p.rowStart;
    for (uint32_t x = 0; x < im.width; ++x, d += p.step) {
      int32_t l = kYcc.luma[ys[x]];
      uint8_t c1 = c1s[x], c2 = c2s[x];
      d[0] = Clamp12(l + kYcc.c1Blue[c1]);
      d[1] = Clamp12(l + kYcc.c1Green[c1] + kYcc.c2Green[c2]);
      d[2] = Clamp12(l + kYcc.c2Red[c2]);
    }
  }
}

void MakePage(Ctx& c, PcdImage& im, Turn turn) {
  if (im.colour) {
    MakeColourPage(c, im, turn);
  } else {
    MakeGreyPage(c, im, turn);
  }
}

// Attribute bits 0-1: 0 upright, 3 turned a quarter clockwise, 1 and 2 a
// quarter clockwise and a half turn (a quarter counter-clockwise overall).
constexpr Turn kTurnOfAttribute[4] = {Turn::kNone, Turn::kCounterClockwise, Turn::kCounterClockwise,
                                      Turn::kClockwise};

}  // namespace

void ReadPhotoCd(Ctx& c) {
  PcdOptions opt = OptionsOf(c.requestWord);
  if (opt.resolution > kBase && c.file.FileSize <= kBaseOnlyFileSize) Fail(IMG_NO_RESOLUTION);
  OpenImageFile(c);
  c.page.BitsPerPixel = opt.colour ? 24 : 8;
  const PcdResolution& res = kResolutions[opt.resolution];
  uint8_t attribute = 0;
  ReadAt(c, kAttributeByte, &attribute, 1);
  const Turn turn = kTurnOfAttribute[attribute & 3];
  SetPageSize(c, res, turn);
  PcdImage im(res.width, res.height, opt.colour);
  if (opt.resolution <= kBase) {
    ReadBasePlanes(c, res.planesAt, im, res.width, res.height);
  } else {
    BuildHigherResolution(c, im, opt.resolution);
  }
  MakePage(c, im, turn);
  CloseFile(c);
}

void ReadPhotoCdOverview(Ctx& c) {
  PcdOptions opt = OptionsOf(c.requestWord);
  c.page.BitsPerPixel = opt.colour ? 24 : 8;
  const PcdResolution& res = kResolutions[0];
  const uint8_t* rotation = static_cast<const uint8_t*>(c.file.PageTable);
  const bool turned = rotation && rotation[c.file.CurrentPage - 1] != 0;
  const Turn turn = turned ? Turn::kCounterClockwise : Turn::kNone;
  OpenImageFile(c);
  SetPageSize(c, res, turn);
  PcdImage im(res.width, res.height, opt.colour);
  uint64_t at = kOverviewFirst + uint64_t(c.file.CurrentPage - 1) * kOverviewStride;
  ReadBasePlanes(c, at, im, res.width, res.height);
  CloseFile(c);
  MakePage(c, im, turn);
}

}  // namespace img
