// The LZW decoder in the two forms the library meets: GIF (codes least
// significant bit first, root size from the file, width raised when the next
// free code reaches 2^width) and TIFF (codes most significant bit first, 8-bit
// roots, width raised one code early, as TIFF 6.0 section 13 describes for
// compatibility with the original encoder). One dictionary layout and one
// string output serve both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

constexpr uint32_t kLzwTableSize = 4096;
constexpr size_t kLzwStackSize = 0x10000;

// Compressed bytes in hand; Refill makes more available (moving or replacing
// the window from `cur` on) and returns false when there are no more.
struct LzwSource {
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  bool (*refill)(LzwSource&) = nullptr;
  void* owner = nullptr;
};

// Where decoded bytes go: the free part of the current row. RowDone takes a
// completed row, points pos/end at the next one and returns false when the
// image (or the strip) has all its rows.
struct LzwRows {
  uint8_t* pos = nullptr;
  uint8_t* end = nullptr;
  bool (*rowDone)(LzwRows&) = nullptr;
  void* owner = nullptr;
};

enum class LzwEnd {
  kEndCode,   // EndOfInformation
  kRowsDone,  // every row filled before EndOfInformation
  kDataEnd,   // the compressed data ran out
  kBadCode,   // a code beyond the next free code, or undefined with no previous code
};

// The dictionary (three parallel arrays as the classic layout, plus string
// lengths so that strings can be written straight into a row) and the output
// stack, in one block.
struct LzwTables {
  uint16_t prefix[kLzwTableSize];  // 0xFFFF for a root
  uint16_t length[kLzwTableSize];
  uint8_t last[kLzwTableSize];
  uint8_t first[kLzwTableSize];
  uint8_t stack[kLzwStackSize];
};

// Decoder state that lives across refills and, for TIFF, across strips.
struct LzwDecoder {
  LzwTables* t = nullptr;
  uint32_t rootBits = 8;
  uint32_t clear = 256, eoi = 257;
  uint32_t next = 258;
  uint32_t width = 9;
  uint32_t prev = 0xFFFF;
  uint64_t bits = 0;     // bit accumulator
  uint32_t bitCount = 0;
};

// Allocates the tables (-2 on failure) for roots of `rootBits` bits (1..8)
// and prepares the state as after a Clear. The caller frees d.t with FreeBlock.
void LzwStartDecoder(LzwDecoder& d, uint32_t rootBits);
// Forgets buffered bits and returns to the state after a Clear (TIFF strips
// start afresh).
void LzwRestart(LzwDecoder& d);

LzwEnd LzwDecodeGif(LzwDecoder& d, LzwSource& src, LzwRows& out);
LzwEnd LzwDecodeTiff(LzwDecoder& d, LzwSource& src, LzwRows& out);

}  // namespace img
