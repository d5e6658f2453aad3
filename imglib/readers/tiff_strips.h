// Inside the TIFF reader: where the strip decoders of the byte-oriented
// compressions (none, PackBits, LZW, Deflate) put their bytes, and the LZW
// and Deflate strip decoders, which live in their own files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../core/context.h"
#include "../core/io.h"

namespace img {

// The rows of the working page in the form the file stores them (1-bit rows
// of (Width + 7) / 8 bytes with 1 = white before any photometric correction,
// 2, 4, 8 and 16-bit rows, grey, palette and RGB rows with any extra samples), filled top
// row first. Each completed row is finished (horizontal differencing undone
// for LZW and Deflate with Predictor 2, 16-bit samples narrowed to their high
// bytes, red and blue exchanged, extra samples dropped,
// 2-bit samples widened to 4 bits, colour samples of 1, 2 or 4 bits to 8)
// and stored in the page.
class TiffRowSink {
 public:
  // For the page set up in c (c.tiff describes it; the page memory is
  // already allocated). `samples` is the number of samples a pixel has in the
  // file (1 to 4), each of `sampleBits` bits; `predictor` is 1 or 2.
  TiffRowSink(Ctx& c, uint32_t samples, uint32_t sampleBits, uint32_t predictor);
  // A sink for the tiles of a tiled page, or the strips of one plane of a
  // page stored plane by plane: rows of `columns` pixels go into the memory
  // StartTile names, finished only as far as the differencing (which starts
  // again at every tile's left edge); the caller builds the page rows.
  TiffRowSink(Ctx& c, uint32_t samples, uint32_t sampleBits, uint32_t predictor, uint32_t columns);
  TiffRowSink(const TiffRowSink&) = delete;
  TiffRowSink& operator=(const TiffRowSink&) = delete;

  // A strip of `rows` rows starts (clipped to the rows the page has left).
  void StartStrip(uint32_t rows);
  // A tile of `rows` rows starts, its first row at `first`, the others
  // `stride` bytes apart.
  void StartTile(uint8_t* first, size_t stride, uint32_t rows);
  // The same for a tile of RGB pixels of 8-bit samples whose rows go
  // straight into the page rows at `first`: finished as the page stores
  // them (red and blue exchanged), only the first `keep` bytes of each row
  // (a tile may reach past the page's right edge).
  void StartTileInPage(uint8_t* first, size_t stride, uint32_t rows, size_t keep);
  // The free part of the current row.
  uint8_t* pos = nullptr;
  uint8_t* end = nullptr;
  // The current row is full (pos == end): stores it and moves on; false when
  // the strip has all its rows.
  bool RowDone();
  // For 1-bit pages, while the current row is empty: takes `count` whole
  // file rows from elsewhere (no more than the strip has left), as RowDone
  // would after copying each.
  bool TakeRows(const uint8_t* rows, size_t count);
  bool StripDone() const { return stripRowsLeft_ == 0; }
  // The bytes the strip still needs, the current row's rest included; a
  // decoder stops there. Only while the strip is not complete.
  uint64_t StripBytesLeft() const {
    return uint64_t{stripRowsLeft_ - 1} * fileRowBytes_ + static_cast<size_t>(end - pos);
  }
  // Copies bytes / repeats one byte into the rows; whatever comes after the
  // strip's last row is dropped. False once the strip is complete.
  bool Put(const uint8_t* data, size_t n);
  bool Repeat(uint8_t value, size_t n);
  uint32_t FileRowBytes() const { return fileRowBytes_; }
  // File rows are packed 1-bit page rows, which TakeRows can take whole.
  bool RowsArePageRows() const { return !tile_ && c_.page.BitsPerPixel == 1 && samples_ == 1; }

 private:
  void SetRow();
  void UndoDifferencing(uint8_t* row) const;
  void NarrowSamples(uint8_t* row) const;
  uint8_t* UnpackSamples(const uint8_t* row) const;
  void FirstSamples(const uint8_t* samples, uint8_t* out) const;
  bool StoreRow();  // RowDone with the differencing undone
  bool TileRowToPage(const uint8_t* row);
  bool NextRow();   // the current row is stored: on to the next

  Ctx& c_;
  uint32_t samples_;
  uint32_t sampleBits_;
  uint32_t predictor_;
  bool plainRgb_ = false;  // RGB rows without differencing, stored straight in the page
  bool differenced8_ = false;  // rows of differenced 8-bit samples
  bool rgbInPage_ = false;     // RGB rows of 8-bit samples: the page row is the file row
  uint32_t fileRowBytes_ = 0;
  uint32_t row_ = 0;  // rows stored
  uint32_t stripRowsLeft_ = 0;
  std::unique_ptr<uint8_t[]> scratch_;  // a file row that is not the page row
  std::unique_ptr<uint8_t[]> unpacked_;  // one byte a sample, for pixels of several samples under 8 bits
  uint8_t* rowStart_ = nullptr;
  uint8_t* tile_ = nullptr;  // the first row of the tile; null for page rows
  size_t tileStride_ = 0;
  size_t tileKeep_ = 0;                  // bytes of a row that go into the page rows; 0: the tile's own rows
  std::unique_ptr<uint8_t[]> tileRow_;  // a row of such a tile, gathered
};

// The compressed bytes of a strip for the LZW or the Deflate decoder (their
// sources have the same shape): the file window from `offset`, refilled from
// the bytes the decoder has not consumed.
template <typename Source>
Source StripSource(Ctx& c, uint64_t offset) {
  Source src;
  Span w = PositionWindow(c, offset);
  src.cur = w.data;
  src.end = w.data + w.size;
  src.refill = [](Source& s) {
    Span more = RefillFromUnconsumed(*static_cast<Ctx*>(s.owner), s.cur);
    s.cur = more.data;
    s.end = more.data + more.size;
    return more.size > 0;
  };
  src.owner = &c;
  return src;
}

// TIFF compression 5: decodes the strip at file offset `offset` into the sink
// until the strip's rows are complete (the sink's strip was started). -3 on
// bad data, -5 while the LZW decoder is not part of the library.
void DecodeLzwStrip(Ctx& c, uint64_t offset, TiffRowSink& sink);

class InflateMemory;
// TIFF compressions 8 and 32946 (Deflate), likewise, with the decoder memory
// the page's strips share; -3 on bad data.
void DecodeDeflateStrip(Ctx& c, uint64_t offset, TiffRowSink& sink, InflateMemory& mem);

// One strip or tile at `offset` in the page's byte-oriented compression
// (none, PackBits, LZW, Deflate; `inflate` for Deflate only) into the sink,
// whose strip or tile was started.
void DecodeTiffChunk(Ctx& c, uint64_t offset, TiffRowSink& sink, InflateMemory* inflate);

// How a page's data is cut. Strips are chunks as wide as the page; a page
// stored plane by plane has all chunks of its first sample, then all of the
// next, and so on.
struct TiffChunks {
  uint32_t width = 0, length = 0;  // pixels of one chunk
  uint32_t across = 1, down = 0;   // chunks of one plane
  uint32_t planes = 1;             // 1, or the samples of a page stored plane by plane
  const uint32_t* offsets = nullptr;  // planes x down x across, rows of chunks top first
};

// Bytes of a row of one chunk.
inline uint64_t TiffChunkRowBytes(const TiffChunks& k, uint32_t samples, uint32_t sampleBits) {
  return (uint64_t{k.width} * (k.planes == 1 ? samples : 1) * sampleBits + 7) / 8;
}

// Reads a tiled page (in any compression the reader knows), or one stored
// plane by plane, a band of chunk rows at a time, into the page set up in c
// (the sizes checked before, the page allocated): each band's chunks decoded
// next to each other, then its rows, samples interleaved, finished as the
// strip rows are. -3 on bad data, -2 when the band memory cannot be had.
void ReadTiffBands(Ctx& c, const TiffChunks& k, uint32_t samples, uint32_t sampleBits, uint32_t predictor);

}  // namespace img
