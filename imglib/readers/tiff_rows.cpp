// The row sink of the TIFF strip decoders.
#include <algorithm>
#include <cstring>
#include <utility>

#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "tiff_strips.h"

namespace img {

TiffRowSink::TiffRowSink(Ctx& c, uint32_t samples, uint32_t predictor)
    : c_(c), samples_(samples), predictor_(predictor) {
  const PageBitmap& p = c.page;
  if (p.BitsPerPixel == 24) {
    fileRowBytes_ = p.Width * samples;  // the page limits keep this far below 2^32
    if (samples != 3) scratch_.reset(new uint8_t[fileRowBytes_]);
    plainRgb_ = samples == 3 && predictor != 2;
  } else {
    fileRowBytes_ = RowBytesFor(p.Width, p.BitsPerPixel);
  }
}

void TiffRowSink::SetRow() {
  if (c_.page.BitsPerPixel == 1) {
    rowStart_ = c_.lineBuffer;
  } else if (scratch_) {
    rowStart_ = scratch_.get();
  } else {
    rowStart_ = c_.page.Bits + size_t{row_} * c_.rowStride;
  }
  pos = rowStart_;
  end = rowStart_ + fileRowBytes_;
}

void TiffRowSink::StartStrip(uint32_t rows) {
  stripRowsLeft_ = std::min(rows, c_.page.Height - row_);
  if (stripRowsLeft_ > 0) {
    SetRow();
  } else {
    pos = end = nullptr;
  }
}

bool TiffRowSink::RowDone() {
  const uint32_t bpp = c_.page.BitsPerPixel;
  uint8_t* r = rowStart_;
  // TIFF 6.0 section 14: horizontal differencing, per sample of 8 bits.
  if (predictor_ == 2 && (bpp == 8 || bpp == 24)) {
    const uint32_t step = bpp == 8 ? 1 : samples_;
    for (uint32_t i = step; i < fileRowBytes_; ++i) r[i] = static_cast<uint8_t>(r[i] + r[i - step]);
  }
  if (bpp == 1) {
    AppendPackedLine(c_);
  } else if (bpp == 24) {
    uint8_t* out = c_.page.Bits + size_t{row_} * c_.rowStride;
    const uint32_t w = c_.page.Width;
    // Red, green, blue in the file; blue, green, red in the page. Extra
    // samples (alpha) are dropped; colours premultiplied by an associated
    // alpha are divided by it first (rounded down, 0 where alpha is 0, as
    // libtiff-based readers and Pillow do).
    if (samples_ == 4 && c_.tiff.associatedAlpha) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* s = r + size_t{x} * 4;
        const uint32_t a = s[3];
        auto undo = [a](uint8_t v) { return static_cast<uint8_t>(a ? std::min<uint32_t>(255, v * 255u / a) : 0); };
        out[3 * x] = undo(s[2]);
        out[3 * x + 1] = undo(s[1]);
        out[3 * x + 2] = undo(s[0]);
      }
    } else if (r == out) {
      // Three samples, read into the page row itself: red and blue trade places.
      for (uint32_t x = 0; x < w; ++x) std::swap(out[3 * x], out[3 * x + 2]);
    } else {
      const uint32_t samples = samples_;  // the byte stores could otherwise change it
      for (uint32_t x = 0; x < w; ++x) {
        const uint8_t* s = r + size_t{x} * samples;
        uint8_t red = s[0], green = s[1], blue = s[2];
        out[3 * x] = blue;
        out[3 * x + 1] = green;
        out[3 * x + 2] = red;
      }
    }
  }
  return NextRow();
}

bool TiffRowSink::TakeRow(const uint8_t* row) {
  AppendPackedRow(c_, row);
  return NextRow();
}

bool TiffRowSink::NextRow() {
  ++row_;
  if (--stripRowsLeft_ == 0) {
    pos = end = nullptr;
    return false;
  }
  SetRow();
  return true;
}

bool TiffRowSink::Put(const uint8_t* data, size_t n) {
  while (n > 0 && stripRowsLeft_ > 0) {
    if (plainRgb_ && pos == rowStart_ && n >= fileRowBytes_) {
      // A whole row: red and blue exchanged on the way into the page, in
      // one pass instead of a copy and a pass over the page row.
      SwapRedBlue(data, c_.page.Width, rowStart_);
      data += fileRowBytes_;
      n -= fileRowBytes_;
      NextRow();
      continue;
    }
    size_t k = std::min(n, static_cast<size_t>(end - pos));
    std::memcpy(pos, data, k);
    pos += k;
    data += k;
    n -= k;
    if (pos == end) RowDone();
  }
  return stripRowsLeft_ > 0;
}

bool TiffRowSink::Repeat(uint8_t value, size_t n) {
  while (n > 0 && stripRowsLeft_ > 0) {
    size_t k = std::min(n, static_cast<size_t>(end - pos));
    std::memset(pos, value, k);
    pos += k;
    n -= k;
    if (pos == end) RowDone();
  }
  return stripRowsLeft_ > 0;
}

}  // namespace img
