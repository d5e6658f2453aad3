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

// Compressed bytes in hand; Refill makes more available (moving or replacing
// the window from `cur` on) and returns false when there are no more.
struct LzwSource {
  const uint8_t* cur = nullptr;
  const uint8_t* end = nullptr;
  bool (*refill)(LzwSource&) = nullptr;
  void* owner = nullptr;
};

// Where decoded bytes go: the free part of the current row, and `remaining`,
// the bytes of all rows still to fill (the decoder stops there). RowDone
// takes a completed row, points pos/end at the next one and returns false
// when the image (or the strip) has all its rows.
struct LzwRows {
  uint8_t* pos = nullptr;
  uint8_t* end = nullptr;
  uint64_t remaining = 0;
  bool (*rowDone)(LzwRows&) = nullptr;
  void* owner = nullptr;
  // Optional: rows of rowBytes that lie whole in the decoded output, while
  // the current row is still empty, are handed over where they lie instead
  // of being copied; takeRows then acts as rowDone does after each (the
  // pointer is good for the call only).
  bool (*takeRows)(LzwRows&, const uint8_t* rows, size_t count) = nullptr;
  size_t rowBytes = 0;
};

enum class LzwEnd {
  kEndCode,   // EndOfInformation
  kRowsDone,  // every row filled before EndOfInformation
  kDataEnd,   // the compressed data ran out
  kBadCode,   // a code beyond the next free code, or undefined with no previous code
};

// Strings are produced in an output window that keeps the recent output:
// a dictionary entry is the place where its string was last written and its
// length, so a string is one copy from earlier output. The classic prefix
// and last-byte links stay beside it for strings that have left the window,
// which are walked back from their last byte.
constexpr size_t kLzwRootArea = 256;              // bytes 0..255, the roots
constexpr size_t kLzwWindowFill = 512 * 1024;     // output delivered when this much is pending
constexpr size_t kLzwWindowKeep = 64 * 1024;      // history kept when the window moves
constexpr size_t kLzwWindowSlack = 8 * 1024;      // room for the longest string and wide copies
constexpr uint32_t kLzwGone = 0xFFFFFFFF;         // the entry's string has left the window

struct LzwTables {
  struct Entry {
    uint32_t at;  // window offset of the string, or kLzwGone
    uint16_t length;  // with the top bit set once the string has left the window
    uint16_t prefix;  // 0xFFFF for a root
  } entry[kLzwTableSize + 1];  // one spare: where a full table's additions go
  uint8_t last[kLzwTableSize];
  // The window follows in the same block: the root area, up to
  // kLzwWindowFill bytes of output and the slack.
};

// The code size of one stream and the tables.
struct LzwDecoder {
  LzwTables* t = nullptr;
  uint8_t* window = nullptr;
  size_t windowFill = kLzwWindowFill;
  uint32_t rootBits = 8;
  uint32_t clear = 256;
};

// Allocates the tables (-2 on failure) for roots of `rootBits` bits (1..8),
// with a window no larger than `maxOutput`, the most the stream can give the
// rows, needs. The caller frees d.t with FreeBlock.
void LzwStartDecoder(LzwDecoder& d, uint32_t rootBits, uint64_t maxOutput = kLzwWindowFill);

// Decodes one stream (a GIF image, a TIFF strip), starting as after a Clear,
// until EndOfInformation, the end of the rows, the end of the data or a bad
// code; every byte decoded up to then is in the rows.
LzwEnd LzwDecodeGif(LzwDecoder& d, LzwSource& src, LzwRows& out);
LzwEnd LzwDecodeTiff(LzwDecoder& d, LzwSource& src, LzwRows& out);

}  // namespace img
