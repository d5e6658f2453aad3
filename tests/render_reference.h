// Plain reference models of the view renderers for the render tests: every
// pixel computed on its own from the sampling formulas, with wide arithmetic
// and no shortcuts, to compare the fast renderers against.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <cstdint>
#include <vector>

#include "display/render.h"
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
// flags (all white at the start). `reached` receives the number of
// destination lines the path visited.
inline Grid ScaledModel(const Grid& page, uint64_t scrollX, uint64_t scrollY, uint64_t zoomX, uint64_t zoomY,
                        uint32_t mask, uint32_t width, uint32_t height, uint64_t* reached = nullptr) {
  Grid out(width, height, 0);
  if (reached) *reached = 0;
  const uint64_t w = page.width, h = page.height;
  if (scrollX >= w || scrollY >= h || zoomX == 0 || zoomY == 0) return out;
  const bool enlarging = zoomY < 256;
  const uint64_t step = enlarging ? zoomY << 24 : (uint64_t{1} << 40) / (zoomY | 1);
  const uint64_t covered = uint64_t{width} * zoomX / 256;
  const uint64_t n = enlarging ? std::min<uint64_t>((h - scrollY) * 256 / zoomY, height)
                               : std::min<uint64_t>(h - scrollY, uint64_t{height} * zoomY / 256);
  uint64_t acc = 0, dest = 0;
  int64_t top = static_cast<int64_t>(scrollY);  // page row from the top
  int group = 0;                                 // index of the line within its destination line
  for (uint64_t k = 0; k < n && dest < height; ++k) {
    if (reached) *reached = dest + 1;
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

// Pixel values of a bottom-up view bitmap: bit, nibble, byte, or 0xBBGGRR.
inline Grid DecodeView(const uint8_t* bits, uint32_t width, uint32_t height, uint32_t depth) {
  const size_t stride = DisplayStride(width, depth);
  Grid g(width, height, 0);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = bits + (height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v;
      switch (depth) {
        case 1: v = (row[x / 8] >> (7 - x % 8)) & 1; break;
        case 4: v = x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4; break;
        case 8: v = row[x]; break;
        default: v = uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2]; break;
      }
      g.at(x, y) = v;
    }
  }
  return g;
}

// The stored value of a pixel of a 4, 8 or 24-bit page (as DecodeView).
inline uint32_t PageValue(const PageBitmap& p, uint32_t x, uint32_t y) {
  const size_t stride = DisplayStride(p.Width, p.BitsPerPixel);
  const uint8_t* row = p.Bits + size_t{y} * stride;
  switch (p.BitsPerPixel) {
    case 4: return x % 2 ? row[x / 2] & 15 : row[x / 2] >> 4;
    case 8: return row[x];
    default: return uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 | row[3 * x + 2];
  }
}

// Nearest-neighbour view of a colour page over `before` (the destination as
// it was): pixel (c, r) from page pixel (X + c * Z / 256, Y + r * Z / 256)
// inside the covered block, unchanged outside it.
inline Grid ColourModel(const PageBitmap& p, uint64_t x0, uint64_t y0, uint64_t zoom, Grid before) {
  if (x0 >= p.Width || y0 >= p.Height) return before;
  const uint64_t rows = std::min<uint64_t>((p.Height - y0) * 256 / zoom, before.height);
  const uint64_t cols = std::min<uint64_t>((p.Width - x0) * 256 / zoom, before.width);
  for (uint64_t r = 0; r < rows; ++r)
    for (uint64_t c = 0; c < cols; ++c)
      before.at(static_cast<uint32_t>(c), static_cast<uint32_t>(r)) =
          PageValue(p, static_cast<uint32_t>(x0 + c * zoom / 256), static_cast<uint32_t>(y0 + r * zoom / 256));
  return before;
}

// Scale to gray over `before`: the scaled path at half the zoom on a raster
// twice as wide and high, each 2 x 2 block counted into a gray index; the rows
// the path did not reach stay as they were.
inline Grid GrayModel(const Grid& black, uint64_t x0, uint64_t y0, uint64_t zoom, Grid before) {
  uint64_t half = std::max<uint64_t>(zoom / 2, 1), reached = 0;
  Grid v = ScaledModel(black, x0, y0, half, half, 0xFF, before.width * 2, before.height * 2, &reached);
  const uint32_t levels[5] = {0, 4, 8, 7, 15};
  uint64_t rows = std::min<uint64_t>((reached + 1) / 2, before.height);
  for (uint32_t r = 0; r < rows; ++r)
    for (uint32_t c = 0; c < before.width; ++c) {
      uint32_t white = 4 - v.at(2 * c, 2 * r) - v.at(2 * c + 1, 2 * r) - v.at(2 * c, 2 * r + 1) -
                       v.at(2 * c + 1, 2 * r + 1);
      before.at(c, r) = levels[white];
    }
  return before;
}

// One ImgRenderView call into a buffer pre-filled with `fill`, with guard
// bytes around it that must stay untouched.
struct ViewResult {
  ImgResult result = 0;
  Grid before, after;  // decoded destination before and after the call
};
inline ViewResult RenderView(const PageBitmap& page, int32_t x, int32_t y, uint32_t zoom, uint32_t width,
                             uint32_t height, uint32_t contrast, uint8_t fill = 0xA5) {
  constexpr size_t kGuard = 64;
  const uint32_t depth = DisplayDepth(page.BitsPerPixel, contrast);
  const size_t size = size_t{DisplayStride(width, depth)} * height;
  std::vector<uint8_t> buf(size + 2 * kGuard, fill);
  for (size_t i = 0; i < kGuard; ++i) buf[i] = buf[kGuard + size + i] = 0x3C;
  ViewResult out;
  out.before = DecodeView(buf.data() + kGuard, width, height, depth);
  PageBitmap p = page;
  ViewRecord v{x, y, zoom, buf.data() + kGuard, width, height, contrast};
  out.result = ImgRenderView(&p, &v);
  EXPECT_EQ(0, std::memcmp(&p, &page, sizeof p)) << "page record changed";
  for (size_t i = 0; i < kGuard; ++i) {
    EXPECT_EQ(buf[i], 0x3C) << "written before the destination";
    EXPECT_EQ(buf[kGuard + size + i], 0x3C) << "written after the destination";
  }
  out.after = DecodeView(buf.data() + kGuard, width, height, depth);
  return out;
}

}  // namespace rt
