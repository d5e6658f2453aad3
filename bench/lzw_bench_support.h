// Pages shared by the LZW benchmarks (GIF and TIFF LZW): a 4000 x 3000
// photo-like image of 256 colours and text-like 1728 x 2200 fax pages.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_temp.h"
#include "core/imglib.h"
#include "core/lines.h"
#include "core/memory.h"

namespace lzwbench {

inline std::string BenchDir() { return bench::TempDirNamed("kvbench-lzw"); }

// Smooth shapes with a little grain, quantised to 256 levels of a colour
// ramp: compresses like a photograph reduced to 256 colours.
inline PageBitmap MakePhoto(uint32_t w, uint32_t h) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.BitsPerPixel = 8;
  c.page.XResolution = c.page.YResolution = 300;
  img::AllocPalette(c);
  uint8_t* pal = PagePalette(c.page);
  for (int i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(255 - i);
    pal[3 * i + 1] = static_cast<uint8_t>((i * 7) & 255);
    pal[3 * i + 2] = static_cast<uint8_t>(i);
  }
  img::AllocPixels(c);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = c.page.Bits + size_t{y} * c.rowStride;
    for (uint32_t x = 0; x < w; ++x) {
      double v = 128 + 60 * std::sin(x * 0.004 + std::sin(y * 0.003) * 2) + 50 * std::cos(y * 0.005 - x * 0.001);
      seed = seed * 1664525u + 1013904223u;
      v += static_cast<int>(seed >> 29) - 3;  // grain of a few levels
      row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return c.page;
}

// Text-like fax page: lines of word-shaped stroke boxes.
inline PageBitmap MakeFax(uint32_t seed) {
  const uint32_t w = 1728, h = 2200;
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.XResolution = 204;
  c.page.YResolution = 196;
  img::StartOneBitPage(c, true);
  std::vector<uint8_t> row(w / 8 + 8);
  for (uint32_t y = 0; y < h; ++y) {
    std::memset(row.data(), 0xFF, row.size());
    uint32_t band = y / 40, in = y % 40;
    if (in >= 8 && in <= 32 && band % 7 != 6) {
      for (uint32_t g = 2; g < w / 24 - 2; ++g) {
        uint32_t s = (band * 2654435761u) ^ (g * 0x9E3779B9u) ^ seed;
        s ^= s >> 13;
        if ((s & 7) == 0) continue;
        uint32_t vx = g * 24 + 4 + (s >> 3) % 6;
        bool horiz = in >= 10 + (s >> 7) % 18 && in < 13 + (s >> 7) % 18;
        for (uint32_t x = g * 24 + 2; x < g * 24 + 20; ++x)
          if ((x >= vx && x < vx + 3) || horiz) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      }
    }
    img::AppendPackedRow(c, row.data());
  }
  return c.page;
}

inline ImgResult LoadFile(const std::string& path, PageBitmap& page) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  ImgResult r = ImgQueryFile(&info);
  if (r != IMG_OK) return r;
  page = PageBitmap{};
  r = ImgLoadPage(&info, &page);
  ImgFreePageTable(&info);
  return r;
}

}  // namespace lzwbench
