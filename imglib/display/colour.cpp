// Views of 4, 8 and 24-bit pages: nearest-neighbour sampling. Destination
// pixel (c, r) shows page pixel (X + c * Zoom / 256, Y + r * Zoom / 256); both
// products come from running sums, and a view row that samples the same page
// row as the row above it is copied from there.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/memory.h"
#include "views.h"

namespace img {

namespace {

inline uint8_t Nibble(const uint8_t* row, uint32_t x) {
  return static_cast<uint8_t>(x & 1 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4);
}

// Writes `pixels` samples of a 4-bit row; the last byte keeps its low nibble
// when the count is odd, so nothing outside the block changes.
void SampleRow4(const uint8_t* src, uint32_t x0, uint32_t zoom, uint32_t pixels, uint8_t* out) {
  uint64_t acc = uint64_t{x0} << 8;
  uint32_t c = 0;
  for (; c + 1 < pixels; c += 2) {
    uint8_t hi = Nibble(src, static_cast<uint32_t>(acc >> 8));
    acc += zoom;
    uint8_t lo = Nibble(src, static_cast<uint32_t>(acc >> 8));
    acc += zoom;
    out[c >> 1] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (c < pixels)
    out[c >> 1] = static_cast<uint8_t>(Nibble(src, static_cast<uint32_t>(acc >> 8)) << 4 | (out[c >> 1] & 0x0F));
}

// 100% from any pixel: an odd start shifts every byte by one nibble.
void CopyRow4(const uint8_t* src, uint32_t x0, uint32_t pixels, uint8_t* out) {
  const uint32_t whole = pixels / 2;
  const uint8_t* s = src + x0 / 2;
  if (x0 % 2 == 0) {
    std::memcpy(out, s, whole);
  } else {
    for (uint32_t j = 0; j < whole; ++j) out[j] = static_cast<uint8_t>(s[j] << 4 | s[j + 1] >> 4);
  }
  if (pixels % 2) out[whole] = static_cast<uint8_t>(Nibble(src, x0 + pixels - 1) << 4 | (out[whole] & 0x0F));
}

void SampleRow8(const uint8_t* src, uint32_t x0, uint32_t zoom, uint32_t pixels, uint8_t* out) {
  uint64_t acc = uint64_t{x0} << 8;
  for (uint32_t c = 0; c < pixels; ++c, acc += zoom) out[c] = src[acc >> 8];
}

// From view pixel c on (earlier ones are already written).
void SampleRow24(const uint8_t* src, uint32_t x0, uint32_t zoom, uint32_t pixels, uint32_t width, uint8_t* out,
                 uint32_t c = 0) {
  uint64_t acc = (uint64_t{x0} << 8) + uint64_t{c} * zoom;
  const uint64_t lastPixel = uint64_t{width - 1} << 8;
  // Four-byte moves while both the page pixel and the view pixel have a
  // successor in their row; the fourth byte is overwritten by the next pixel.
  for (; c + 1 < pixels && acc < lastPixel; ++c, acc += zoom) {
    uint32_t v;
    std::memcpy(&v, src + 3 * (acc >> 8), 4);
    std::memcpy(out + 3 * size_t{c}, &v, 4);
  }
  for (; c < pixels; ++c, acc += zoom) std::memcpy(out + 3 * size_t{c}, src + 3 * (acc >> 8), 3);
}

// Enlarged 24-bit rows: every row of a view samples the same columns, so
// where each page pixel's copies go is worked out once. A page pixel shown by
// n view pixels is written n at a time... five at a time by 16-byte stores
// of the pixel repeated (the sixteenth byte, and whatever a count that is not
// a multiple of five leaves over, is overwritten by the next page pixel's
// store); the stores carry no dependence from one to the next. The last view
// pixels, whose 16 bytes could run past the row, go the pixel-by-pixel way.
class EnlargedRow24 {
 public:
  EnlargedRow24(uint32_t x0, uint32_t zoom, uint32_t pixels) {
    if (zoom >= 256 || pixels < 6) return;
    plan_.reset(new (std::nothrow) Store[pixels]);
    if (!plan_) return;
    uint64_t acc = uint64_t{x0} << 8;
    uint32_t c = 0;
    while (c < pixels) {
      const uint32_t page = static_cast<uint32_t>(acc >> 8);
      uint32_t n = 0;
      for (uint64_t a = acc; c + n < pixels && (a >> 8) == page; a += zoom) ++n;
      if (c + n + 5 > pixels) break;
      for (uint32_t k = 0; k < n; k += 5) plan_[stores_++] = Store{3 * page, 3 * (c + k)};
      c += n;
      acc += uint64_t{n} * zoom;
    }
    done_ = c;
  }
  bool Usable() const { return plan_ != nullptr; }
  // View pixels the plan writes (from the first).
  uint32_t Done() const { return done_; }
  void Draw(const uint8_t* src, uint8_t* out) const {
    for (uint32_t k = 0; k < stores_; ++k) {
      const uint8_t* p = src + plan_[k].from;
      const uint64_t v = uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16;
      const uint64_t lo = v * 0x0001000001000001u;             // bytes 0 1 2 0 1 2 0 1
      const uint64_t hi = (v >> 16) + v * 0x0100000100000100u;  // bytes 2 0 1 2 0 1 2 0
      std::memcpy(out + plan_[k].to, &lo, 8);
      std::memcpy(out + plan_[k].to + 8, &hi, 8);
    }
  }

 private:
  struct Store {
    uint32_t from, to;  // byte offsets in the page row and the view row
  };
  std::unique_ptr<Store[]> plan_;
  uint32_t stores_ = 0, done_ = 0;
};

}  // namespace

void RenderColourView(const PageBitmap& page, const ViewRecord& view, uint32_t stride) {
  const uint32_t w = page.Width, h = page.Height, bpp = page.BitsPerPixel, zoom = view.Zoom;
  const uint32_t x0 = static_cast<uint32_t>(view.ScrollX), y0 = static_cast<uint32_t>(view.ScrollY);
  if (x0 >= w || y0 >= h) return;
  const uint64_t rows = std::min<uint64_t>((uint64_t{h - y0} << 8) / zoom, view.DestHeight);
  const uint32_t pixels = static_cast<uint32_t>(std::min<uint64_t>((uint64_t{w - x0} << 8) / zoom, view.DestWidth));
  if (rows == 0 || pixels == 0) return;
  const size_t pageStride = RowStrideFor(w, bpp);
  // Bytes of a view row that the copy of the row above may take whole.
  const size_t wholeBytes = bpp == 4 ? pixels / 2 : size_t{pixels} * (bpp / 8);
  const EnlargedRow24 enlarged(bpp == 24 ? x0 : 0, bpp == 24 ? zoom : 256, pixels);
  uint8_t* const bottom = view.DestBits;
  uint64_t accY = uint64_t{y0} << 8;
  uint64_t previous = ~uint64_t{0};
  for (uint64_t r = 0; r < rows; ++r, accY += zoom) {
    const uint64_t sy = accY >> 8;
    uint8_t* out = bottom + (view.DestHeight - 1 - r) * size_t{stride};
    const uint8_t* src = page.Bits + sy * pageStride;
    if (sy == previous) {
      std::memcpy(out, out + stride, wholeBytes);
      if (bpp == 4 && pixels % 2) out[wholeBytes] = static_cast<uint8_t>((out[wholeBytes + stride] & 0xF0) | (out[wholeBytes] & 0x0F));
      continue;
    }
    previous = sy;
    if (zoom == 256) {
      if (bpp == 4) {
        CopyRow4(src, x0, pixels, out);
      } else {
        std::memcpy(out, src + size_t{x0} * (bpp / 8), wholeBytes);
      }
    } else if (bpp == 4) {
      SampleRow4(src, x0, zoom, pixels, out);
    } else if (bpp == 8) {
      SampleRow8(src, x0, zoom, pixels, out);
    } else {
      if (enlarged.Usable()) {
        enlarged.Draw(src, out);
        SampleRow24(src, x0, zoom, pixels, w, out, enlarged.Done());
      } else {
        SampleRow24(src, x0, zoom, pixels, w, out);
      }
    }
  }
}

}  // namespace img
