// PCX images and the pages of DCX files (PCX images behind a table of page
// offsets).
#include <algorithm>
#include <cstring>
#include <vector>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "readers.h"

namespace img {

namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kPaletteTail = 769;  // marker byte and 256 RGB entries

// How the planes of one row become a page row.
enum class Assembly { Packed, TwoBit, BitPlanes, RgbPlanes };

struct PcxLayout {
  uint8_t bitsPerPlane;
  uint8_t planes;
  uint32_t pageBits;
  Assembly assembly;
};

constexpr PcxLayout kLayouts[] = {
    {1, 1, 1, Assembly::Packed},
    {4, 1, 4, Assembly::Packed},
    // netpbm's packed form of up to 4 colours: four 2-bit pixels a byte.
    {2, 1, 4, Assembly::TwoBit},
    // netpbm writes images of up to 4 and 8 colours as two and three bit
    // planes; they become 4-bit pages like the 16-colour four-plane layout.
    {1, 2, 4, Assembly::BitPlanes},
    {1, 3, 4, Assembly::BitPlanes},
    {1, 4, 4, Assembly::BitPlanes},
    {8, 1, 8, Assembly::Packed},
    {8, 3, 24, Assembly::RgbPlanes},
    // ImageMagick and GraphicsMagick add an alpha plane, which is dropped.
    {8, 4, 24, Assembly::RgbPlanes},
};

// The run-length stream of the image data. A run may go on from one plane or
// row into the next, so the unfinished part of a run is kept between calls.
class PcxRunDecoder {
 public:
  PcxRunDecoder(ByteStream& in, bool raw) : in_(in), raw_(raw) {}

  // Fills dst[0..n); false when the file ends first.
  bool Fill(uint8_t* dst, size_t n) {
    if (raw_) return in_.Read(dst, n) == n;
    size_t i = 0;
    while (i < n) {
      if (runLeft_) {
        size_t take = std::min<size_t>(runLeft_, n - i);
        std::memset(dst + i, runValue_, take);
        i += take;
        runLeft_ -= static_cast<uint32_t>(take);
        continue;
      }
      const uint8_t*& p = in_.Cursor();
      const uint8_t* end = in_.End();
      if (p == end) {
        if (!in_.Refill()) return false;
        continue;
      }
      while (i < n && p + 1 < end) {
        uint8_t b = *p;
        if (b < 0xC0) {
          dst[i++] = b;
          ++p;
          continue;
        }
        uint32_t count = b & 0x3F;
        uint8_t v = p[1];
        p += 2;
        size_t take = std::min<size_t>(count, n - i);
        std::memset(dst + i, v, take);
        i += take;
        if (take < count) {
          runLeft_ = count - static_cast<uint32_t>(take);
          runValue_ = v;
          return true;
        }
      }
      if (i < n && p + 1 == end) {
        // The last byte in hand; a count byte takes its data byte from the
        // next read.
        uint8_t b = *p++;
        if (b < 0xC0) {
          dst[i++] = b;
        } else {
          int v = in_.Next();
          if (v < 0) return false;
          runLeft_ = b & 0x3Fu;
          runValue_ = static_cast<uint8_t>(v);
        }
      }
    }
    return true;
  }

 private:
  ByteStream& in_;
  const bool raw_;  // encoding 0: the bytes as they are
  uint32_t runLeft_ = 0;
  uint8_t runValue_ = 0;
};

// A dimension from a min/max pair: x max below x min, or a window of 65536
// (0 in the format's 16-bit arithmetic), describes no image.
uint32_t Extent(const uint8_t* h, size_t minAt, size_t maxAt) {
  int32_t n = static_cast<int32_t>(Le16(h + maxAt)) - static_cast<int32_t>(Le16(h + minAt)) + 1;
  if (n <= 0 || n > 0xFFFF) Fail(IMG_BAD_HEADER);
  return static_cast<uint32_t>(n);
}

void AssembleBitPlanes(const uint8_t* planes, uint32_t count, uint32_t bytesPerLine, uint32_t width, uint8_t* out) {
  std::memset(out, 0, (width + 1) / 2);
  for (uint32_t x = 0; x < width; ++x) {
    uint32_t bit = 7 - (x & 7);
    uint32_t v = 0;
    for (uint32_t p = 0; p < count; ++p) v |= ((planes[p * bytesPerLine + x / 8] >> bit) & 1u) << p;
    out[x / 2] |= static_cast<uint8_t>(x & 1 ? v : v << 4);
  }
}

void AssembleTwoBit(const uint8_t* in, uint32_t width, uint8_t* out) {
  for (uint32_t x = 0; x < width; x += 2) {
    const uint32_t a = (in[x / 4] >> (6 - 2 * (x % 4))) & 3, b = (in[x / 4] >> (4 - 2 * (x % 4))) & 3;
    out[x / 2] = static_cast<uint8_t>(a << 4 | (x + 1 < width ? b : 0));
  }
}

void AssembleRgbPlanes(const uint8_t* planes, uint32_t bytesPerLine, uint32_t width, uint8_t* out) {
  const uint8_t* r = planes;
  const uint8_t* g = planes + bytesPerLine;
  const uint8_t* b = planes + 2 * size_t{bytesPerLine};
  for (uint32_t x = 0; x < width; ++x) {
    out[0] = b[x];
    out[1] = g[x];
    out[2] = r[x];
    out += 3;
  }
}

// The 256-colour palette follows the image data. NOTE: a file that ends
// without it (a grey image from a writer that leaves it out) gets a grey
// ramp, as the image is then meant to be read.
void ReadTailPalette(Ctx& c, ByteStream& in) {
  uint8_t* pal = PagePalette(c.page);
  uint8_t tail[kPaletteTail];
  if (in.Read(tail, sizeof tail) == sizeof tail) {
    SwapRedBlue(tail + 1, 256, pal);
    return;
  }
  FillGreyRamp(pal);
}

}  // namespace

void ReadPcx(Ctx& c) {
  OpenImageFile(c);
  uint64_t at = 0;
  if (c.file.FileType == FT_DCX) {
    if (!c.file.PageTable || c.file.CurrentPage < 1) Fail(IMG_BAD_HEADER);
    at = static_cast<const uint32_t*>(c.file.PageTable)[c.file.CurrentPage - 1];
  }
  uint8_t h[kHeaderSize];
  if (ReadAt(c, at, h, sizeof h) != sizeof h || !IsPcxHeader(h)) Fail(IMG_BAD_HEADER);
  const bool raw = h[2] == 0;

  const PcxLayout* layout = nullptr;
  for (const PcxLayout& l : kLayouts)
    if (l.bitsPerPlane == h[3] && l.planes == h[65]) layout = &l;
  if (!layout) Fail(IMG_BAD_HEADER);

  PageBitmap& p = c.page;
  p.Width = Extent(h, 4, 8);
  p.Height = Extent(h, 6, 10);
  p.BitsPerPixel = layout->pageBits;
  // The resolution words are left to detection (which skips the 640 that some
  // writers store there as the screen width).
  const uint32_t needed = static_cast<uint32_t>((uint64_t{p.Width} * layout->bitsPerPlane + 7) / 8);
  uint32_t bytesPerLine = Le16(h + 66);
  if (bytesPerLine == 0) bytesPerLine = needed;
  if (bytesPerLine < needed) Fail(IMG_BAD_HEADER);
  ValidatePageSize(p.Width, p.Height, p.BitsPerPixel);
  // Two bytes of run-length data give at most 63: data too short for the
  // page fails before the page is allocated.
  const uint64_t decoded = uint64_t{bytesPerLine} * layout->planes * p.Height;
  if (at + kHeaderSize + (raw ? decoded : decoded / 63 * 2) > c.fileSize) Fail(IMG_BAD_DATA);

  // One row of all planes as the file has them, padding included; only
  // what the page row needs is kept.
  std::vector<uint8_t> planes(size_t{bytesPerLine} * layout->planes + 8);
  ByteStream in(c, at + kHeaderSize);
  PcxRunDecoder rle(in, raw);

  if (p.BitsPerPixel == 1) {
    StartOneBitPage(c, true);
    for (uint32_t y = 0; y < p.Height; ++y) {
      if (!rle.Fill(planes.data(), bytesPerLine)) Fail(IMG_BAD_DATA);
      AppendPackedRow(c, planes.data());
    }
    return;
  }

  if (p.BitsPerPixel != 24) AllocPalette(c);
  if (p.BitsPerPixel == 4) SwapRedBlue(h + 16, 16, PagePalette(p));
  AllocPixels(c);
  const size_t rowBytes = bytesPerLine * size_t{layout->planes};
  for (uint32_t y = 0; y < p.Height; ++y) {
    uint8_t* row = p.Bits + size_t{y} * c.rowStride;
    if (!rle.Fill(planes.data(), rowBytes)) Fail(IMG_BAD_DATA);
    switch (layout->assembly) {
      case Assembly::Packed:
        std::memcpy(row, planes.data(), c.rowBytes);
        break;
      case Assembly::TwoBit:
        AssembleTwoBit(planes.data(), p.Width, row);
        break;
      case Assembly::BitPlanes:
        AssembleBitPlanes(planes.data(), layout->planes, bytesPerLine, p.Width, row);
        break;
      case Assembly::RgbPlanes:
        AssembleRgbPlanes(planes.data(), bytesPerLine, p.Width, row);
        break;
    }
  }
  if (p.BitsPerPixel == 8) ReadTailPalette(c, in);
}

}  // namespace img
