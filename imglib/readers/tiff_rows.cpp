// The row sink of the TIFF strip decoders.
#include <algorithm>
#include <cstring>

#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "tiff_differencing.h"
#include "tiff_strips.h"

namespace img {

TiffRowSink::TiffRowSink(Ctx& c, uint32_t samples, uint32_t sampleBits, uint32_t predictor)
    : c_(c), samples_(samples), sampleBits_(sampleBits), predictor_(predictor) {
  const PageBitmap& p = c.page;
  // The page limits keep this far below 2^32.
  fileRowBytes_ = static_cast<uint32_t>((uint64_t{p.Width} * samples * sampleBits + 7) / 8);
  if (p.BitsPerPixel == 24) {
    if (samples != 3 || sampleBits != 8) scratch_.reset(new uint8_t[fileRowBytes_]);
    plainRgb_ = samples == 3 && sampleBits == 8 && predictor != 2;
  } else if (samples != 1 || (p.BitsPerPixel != 1 && (sampleBits == 2 || sampleBits == 16))) {
    scratch_.reset(new uint8_t[fileRowBytes_]);  // grey or palette with alpha, or 2 or 16-bit samples
  }
  if (samples != 1 && sampleBits < 8) unpacked_.reset(new uint8_t[size_t{p.Width} * samples]);
  differenced8_ = predictor == 2 && sampleBits == 8;
  rgbInPage_ = p.BitsPerPixel == 24 && samples == 3 && sampleBits == 8;
}

TiffRowSink::TiffRowSink(Ctx& c, uint32_t samples, uint32_t sampleBits, uint32_t predictor, uint32_t columns)
    : c_(c), samples_(samples), sampleBits_(sampleBits), predictor_(predictor) {
  // The caller has bounded the tile's row far below 2^32.
  fileRowBytes_ = static_cast<uint32_t>((uint64_t{columns} * samples * sampleBits + 7) / 8);
  differenced8_ = predictor == 2 && sampleBits == 8;
}

void TiffRowSink::SetRow() {
  if (tileKeep_) {
    rowStart_ = tileRow_.get();
  } else if (tile_) {
    rowStart_ = tile_ + size_t{row_} * tileStride_;
  } else if (c_.page.BitsPerPixel == 1 && samples_ == 1) {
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

void TiffRowSink::StartTileInPage(uint8_t* first, size_t stride, uint32_t rows, size_t keep) {
  if (!tileRow_) tileRow_.reset(new uint8_t[fileRowBytes_]);
  tileKeep_ = keep;
  StartTile(first, stride, rows);
}

void TiffRowSink::StartTile(uint8_t* first, size_t stride, uint32_t rows) {
  tile_ = first;
  tileStride_ = stride;
  row_ = 0;
  stripRowsLeft_ = rows;
  if (rows > 0) {
    SetRow();
  } else {
    pos = end = nullptr;
  }
}

// TIFF 6.0 section 14: horizontal differencing, per sample of 8 bits, or of
// 16 bits in the file's byte order.
void TiffRowSink::UndoDifferencing(uint8_t* r) const {
  const uint32_t step = samples_;
  if (sampleBits_ == 8) return UndoDifferencing8(r, r, fileRowBytes_, step, false);
  if (sampleBits_ != 16) return;
  const bool be = c_.tiff.bigEndian;
  const size_t n = fileRowBytes_ / 2;
  auto get = [&](size_t i) { return be ? uint32_t{r[2 * i]} << 8 | r[2 * i + 1] : uint32_t{r[2 * i + 1]} << 8 | r[2 * i]; };
  for (size_t i = step; i < n; ++i) {
    const uint32_t v = (get(i) + get(i - step)) & 0xFFFF;
    r[2 * i + (be ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
    r[2 * i + (be ? 1 : 0)] = static_cast<uint8_t>(v);
  }
}

// 16-bit samples in the file's byte order: each sample's high byte, the row
// packed to one byte per sample.
void TiffRowSink::NarrowSamples(uint8_t* r) const {
  const bool be = c_.tiff.bigEndian;
  const size_t n = size_t{c_.page.Width} * samples_;
  for (size_t i = 0; i < n; ++i) r[i] = r[2 * i + (be ? 0 : 1)];
}

// Pixels of several samples of 1, 2 or 4 bits (ImageMagick writes RGB, and
// grey or palette with alpha, so at low depths): one byte a sample, colour
// samples widened to 8 bits as the peers show them, grey levels and palette
// indices kept.
uint8_t* TiffRowSink::UnpackSamples(const uint8_t* r) const {
  const uint32_t bits = sampleBits_, max = (1u << bits) - 1;
  const bool colour = c_.page.BitsPerPixel == 24;
  const size_t n = size_t{c_.page.Width} * samples_;
  uint8_t* out = unpacked_.get();
  for (size_t i = 0; i < n; ++i) {
    const size_t bit = i * bits;
    const uint32_t v = (r[bit / 8] >> (8 - bits - bit % 8)) & max;
    out[i] = static_cast<uint8_t>(colour ? v * 255 / max : v);
  }
  return out;
}

// The first sample of every pixel (the grey level or palette index before
// its alpha), packed as the page stores its rows: 1 or 4 bits.
void TiffRowSink::FirstSamples(const uint8_t* s, uint8_t* out) const {
  const uint32_t w = c_.page.Width, step = samples_;
  if (c_.page.BitsPerPixel == 1) {
    std::memset(out, 0, (w + 7) / 8);
    for (uint32_t x = 0; x < w; ++x)
      if (s[size_t{x} * step]) out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return;
  }
  for (uint32_t x = 0; x < w; x += 2) {
    const uint32_t b = x + 1 < w ? s[size_t{x + 1} * step] : 0;
    out[x / 2] = static_cast<uint8_t>(s[size_t{x} * step] << 4 | b);
  }
}

bool TiffRowSink::RowDone() {
  if (tileKeep_) return TileRowToPage(rowStart_);
  if (predictor_ == 2) UndoDifferencing(rowStart_);
  return StoreRow();
}

bool TiffRowSink::TileRowToPage(const uint8_t* row) {
  uint8_t* out = tile_ + size_t{row_} * tileStride_;
  if (predictor_ == 2) {
    UndoDifferencing8(row, out, tileKeep_, 3, true);
  } else {
    SwapRedBlue(row, static_cast<uint32_t>(tileKeep_ / 3), out);
  }
  return NextRow();
}

bool TiffRowSink::StoreRow() {
  const uint32_t bpp = c_.page.BitsPerPixel;
  uint8_t* r = rowStart_;
  if (tile_) return NextRow();
  if (sampleBits_ == 16) NarrowSamples(r);
  if (unpacked_) r = UnpackSamples(r);
  if (bpp == 1) {
    if (samples_ != 1) FirstSamples(r, c_.lineBuffer);
    AppendPackedLine(c_);
  } else if (bpp == 4 && samples_ == 2) {
    FirstSamples(r, c_.page.Bits + size_t{row_} * c_.rowStride);
  } else if (bpp == 8 && samples_ == 1 && sampleBits_ == 16) {
    std::memcpy(c_.page.Bits + size_t{row_} * c_.rowStride, r, c_.page.Width);  // the high bytes, narrowed in place
  } else if (bpp == 8 && samples_ == 2) {
    // Grey or palette and alpha: the alpha is dropped, associated alpha divided out of grey first.
    uint8_t* out = c_.page.Bits + size_t{row_} * c_.rowStride;
    const bool associated = c_.tiff.associatedAlpha;
    for (uint32_t x = 0; x < c_.page.Width; ++x) {
      const uint32_t v = r[2 * x], a = r[2 * x + 1];
      out[x] = static_cast<uint8_t>(!associated ? v : a ? std::min<uint32_t>(255, v * 255u / a) : 0);
    }
  } else if (bpp == 4 && sampleBits_ == 2) {
    // Four 2-bit samples a byte, the first in the top bits: two nibbles each.
    uint8_t* out = c_.page.Bits + size_t{row_} * c_.rowStride;
    for (uint32_t x = 0; x < c_.page.Width; x += 2) {
      const uint32_t a = (r[x / 4] >> (6 - 2 * (x % 4))) & 3, b = (r[x / 4] >> (4 - 2 * (x % 4))) & 3;
      out[x / 2] = static_cast<uint8_t>(a << 4 | (x + 1 < c_.page.Width ? b : 0));
    }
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
      SwapRedBlue(out, w, out);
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

bool TiffRowSink::TakeRows(const uint8_t* rows, size_t count) {
  count = std::min<size_t>(count, stripRowsLeft_);
  AppendPackedRows(c_, rows, count, fileRowBytes_);
  row_ += static_cast<uint32_t>(count);
  stripRowsLeft_ -= static_cast<uint32_t>(count);
  if (stripRowsLeft_ == 0) {
    pos = end = nullptr;
    return false;
  }
  SetRow();
  return true;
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
    if (pos == rowStart_ && n >= fileRowBytes_ && tileKeep_) {
      // A whole row of a tile that goes into the page: finished from the
      // decoder's bytes.
      TileRowToPage(data);
      data += fileRowBytes_;
      n -= fileRowBytes_;
      continue;
    }
    if (pos == rowStart_ && n >= fileRowBytes_ && (plainRgb_ || differenced8_)) {
      // A whole row: the differencing undone and red and blue exchanged on
      // the way into the page, in one pass instead of a copy and passes
      // over the page row.
      const uint8_t* row = data;
      data += fileRowBytes_;
      n -= fileRowBytes_;
      if (plainRgb_) {
        SwapRedBlue(row, c_.page.Width, rowStart_);
        NextRow();
      } else if (rgbInPage_) {
        UndoDifferencing8(row, rowStart_, fileRowBytes_, 3, true);
        NextRow();
      } else {
        UndoDifferencing8(row, rowStart_, fileRowBytes_, samples_, false);
        StoreRow();
      }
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
