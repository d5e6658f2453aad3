// Plain reference models of the view renderers for the render tests: every
// pixel computed on its own from the sampling formulas, with wide arithmetic
// and no shortcuts, to compare the fast renderers against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "testkit.h"

namespace rt {

// A picture as one value per pixel, top row first.
struct Grid {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> v;
  Grid() = default;
  Grid(uint32_t w, uint32_t h, uint32_t fill) : width(w), height(h), v(size_t{w} * h, fill) {}
  uint32_t& at(uint32_t x, uint32_t y) { return v[size_t{y} * width + x]; }
  uint32_t at(uint32_t x, uint32_t y) const { return v[size_t{y} * width + x]; }
  bool operator==(const Grid&) const = default;
};

// Black flags (1 = black) of a 1-bit page, from its independent expansion.
inline Grid BlackOf(const PageBitmap& page) {
  kt::Rgb rgb = kt::PageToRgb(page);
  Grid g(rgb.width, rgb.height, 0);
  for (uint32_t y = 0; y < rgb.height; ++y)
    for (uint32_t x = 0; x < rgb.width; ++x) g.at(x, y) = rgb.at(x, y)[0] == 0 ? 1 : 0;
  return g;
}

// The fixed-point scaled path over a destination of width x height black
// flags (all white at the start).
inline Grid ScaledModel(const Grid& page, uint64_t scrollX, uint64_t scrollY, uint64_t zoomX, uint64_t zoomY,
                        uint32_t mask, uint32_t width, uint32_t height) {
  Grid out(width, height, 0);
  const uint64_t w = page.width, h = page.height;
  if (scrollY >= h || zoomX == 0 || zoomY == 0) return out;
  const bool enlarging = zoomY < 256;
  const uint64_t step = enlarging ? zoomY << 24 : (uint64_t{1} << 40) / (zoomY | 1);
  const uint64_t covered = uint64_t{width} * zoomX / 256;
  const uint64_t n = enlarging ? std::min<uint64_t>((h - scrollY) * 256 / zoomY, height)
                               : std::min<uint64_t>(h - scrollY, uint64_t{height} * zoomY / 256);
  uint64_t acc = 0, dest = 0;
  int64_t top = static_cast<int64_t>(scrollY);  // page row from the top
  int group = 0;                                 // index of the line within its destination line
  for (uint64_t k = 0; k < n && dest < height; ++k) {
    bool drawn = enlarging || ((mask >> (7 - group % 8)) & 1);
    if (top >= 0 && top < static_cast<int64_t>(h) && drawn) {
      for (uint64_t x = 0; x < w;) {
        if (!page.at(static_cast<uint32_t>(x), static_cast<uint32_t>(top))) {
          ++x;
          continue;
        }
        uint64_t e = x;
        while (e < w && page.at(static_cast<uint32_t>(e), static_cast<uint32_t>(top))) ++e;
        int64_t s0 = static_cast<int64_t>(x) - static_cast<int64_t>(scrollX);
        int64_t e0 = static_cast<int64_t>(e) - static_cast<int64_t>(scrollX);
        x = e;
        s0 = std::max<int64_t>(s0, 0);
        e0 = std::min<int64_t>(e0, static_cast<int64_t>(covered));
        if (e0 <= s0) continue;
        uint64_t d0 = static_cast<uint64_t>(s0) * 256 / zoomX;
        uint64_t d1 = static_cast<uint64_t>(e0) * 256 / zoomX;
        uint64_t len = std::max<uint64_t>(d1 - d0, 1);
        for (uint64_t d = d0; d < d0 + len; ++d) {
          EXPECT_LT(d, width) << "model drew outside the destination";
          if (d < width) out.at(static_cast<uint32_t>(d), static_cast<uint32_t>(dest)) = 1;
        }
      }
    }
    acc += step;
    bool carry = acc >> 32;
    acc &= 0xFFFFFFFFu;
    if (enlarging) {
      if (carry) ++top;
      ++dest;
      group = 0;
    } else {
      ++top;
      if (carry) {
        ++dest;
        group = 0;
      } else {
        ++group;
      }
    }
  }
  return out;
}

// Black flags of a packed bottom-up 1-bit bitmap (0 bits are black).
inline Grid UnpackOneBit(const uint8_t* bits, uint32_t width, uint32_t height, size_t stride) {
  Grid g(width, height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + (height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) g.at(x, y) = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0 : 1;
  }
  return g;
}

// The first differing pixel of two grids, or "" when equal.
inline std::string GridDiff(const Grid& a, const Grid& b) {
  if (a.width != b.width || a.height != b.height) return "size differs";
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x)
      if (a.at(x, y) != b.at(x, y))
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(a.at(x, y)) +
               " vs " + std::to_string(b.at(x, y));
  return "";
}

}  // namespace rt
