// CCITT fax decoding (ITU-T T.4 one- and two-dimensional, T.6 / IBM MMR)
// straight into the run lines of the working 1-bit page.
//
// Every procedure appends its lines to the page the caller started with
// StartOneBitPage (c.page.Width is the line width), through AppendChanges:
// a line never exists as a bitmap. Coded bytes come from a FaxSource, piece
// by piece, most significant bit first (data stored least significant bit
// first must reach the decoder mirrored, e.g. through BitReverseOnRead).
// No procedure reads past the end of what its source delivers, and no bad
// code can write outside the page: change positions are clipped to the
// width, a position that goes backwards is an error, and lines beyond the
// page's Height are an error (-3) rather than a write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

// The coded data of one page, handed out in pieces in file order.
class FaxSource {
 public:
  virtual ~FaxSource() = default;
  // Sets data/size to the next piece (size > 0) and returns true, or returns
  // false when the data has ended. Earlier pieces are not read again after
  // the next call, so a piece may live in a buffer that the call overwrites.
  virtual bool Next(const uint8_t*& data, size_t& size) = 0;
};

// One block in memory.
class MemoryFaxSource final : public FaxSource {
 public:
  MemoryFaxSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Next(const uint8_t*& data, size_t& size) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

// File bytes from `offset` on, at most `limit` of them, read through the
// call's 64 KB I/O buffer (so BitReverseOnRead applies). The first piece is
// taken with PositionWindow, so data already in the buffer is not read again.
class FileFaxSource final : public FaxSource {
 public:
  FileFaxSource(Ctx& c, uint64_t offset, uint64_t limit = ~uint64_t{0}) : c_(c), next_(offset), left_(limit) {}
  bool Next(const uint8_t*& data, size_t& size) override;

 private:
  Ctx& c_;
  uint64_t next_;
  uint64_t left_;
  bool first_ = true;
};

// Transition arrays of one page (coding line and reference line, each at
// least Width + 3 entries), allocated once and reused for every strip.
// Allocation failure: -2.
class FaxLines {
 public:
  explicit FaxLines(uint32_t width);
  ~FaxLines();
  FaxLines(const FaxLines&) = delete;
  FaxLines& operator=(const FaxLines&) = delete;
  uint32_t* coding;
  uint32_t* reference;
};

// T.4 modified Huffman with an EOL before every line, as fax machines send it
// (fax containers). Decoding starts `firstBit` bits (0..7) into the data.
// Lines are decoded until the return to control (EOL EOL), the end of the
// source, or until the page's Height lines are stored (later lines are
// dropped). A run that would pass the width is cut at the width; a bad code
// ends its line, which is kept as far as it was decoded, and decoding goes on
// at the next EOL. Every line whose EOL was found is kept, the last one too
// when the data ends without a return to control. On return c.page.Height is
// the number of lines and the line table holds them bottom line first (the
// caller starts the page with topLineFirst = true and Height = its maximum).
// -3 when not a single line was found.
void DecodeFaxPage(Ctx& c, FaxSource& src, unsigned firstBit = 0);

// TIFF compression 2: `rows` MH lines without EOL, each starting on a byte
// boundary. -3 on an invalid code, an EOL, a row whose runs do not add up to
// exactly the width, or the end of the data.
void DecodeMhRows(Ctx& c, FaxSource& src, uint32_t rows);

// TIFF compression 3 (T.4): `rows` lines, each after an EOL (fill bits before
// it are skipped). With `twoDimensional` (T4Options bit 0) a tag bit after
// each EOL selects a 1-D line or a 2-D line coded against the line before;
// the first line of a call is coded against a white line. A return to
// control (EOL right after an EOL) ends the page early: the rows not decoded
// stay white. -3 on an invalid code or the end of the data.
void DecodeG3Rows(Ctx& c, FaxLines& lines, FaxSource& src, uint32_t rows, bool twoDimensional);

// TIFF compression 4 (T.6): `rows` two-dimensional lines, the first coded
// against an imaginary white line. No end-of-block code is looked for. -3 on
// an invalid code or the end of the data.
void DecodeG4Rows(Ctx& c, FaxLines& lines, FaxSource& src, uint32_t rows);

// IOCA T.6 and IBM MMR: c.page.Height two-dimensional lines, with two IBM
// rules. When the first data byte is 0 the first line is one-dimensional
// (codes skipped up to the first EOL, then runs until the width or the
// pattern 000000001011). An invalid code at an end-of-facsimile-block
// (EOL EOL) ends the image early: that line and all lines after it are white.
// Any other invalid code, or the end of the data, is -3. Allocates its own
// transition arrays (-2 on failure).
void DecodeMmrImage(Ctx& c, FaxSource& src);

// Exposed for the codec tests: one run of the given colour at the start of
// the data (make-up codes summed), or a negative special value (-9999 EOL,
// -9998, -1 invalid code).
int32_t DecodeOneRun(const uint8_t* data, size_t size, bool black);

}  // namespace img
