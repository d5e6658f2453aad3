// The LZW encoder shared by the GIF writer and the TIFF LZW writer. It keeps
// the classic string table of compress: a 5003-slot open hash of
// (prefix code, byte) keys, so no string is ever stored as bytes. Codes
// collect in the context's output buffer at outPos/bitPos, which is flushed
// at the refill mark with the partly filled byte carried over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

enum class LzwForm {
  kTiff,  // codes most significant bit first, Clear 256, plain strip bytes
  kGif,   // codes least significant bit first, length-prefixed sub-blocks
};

constexpr int32_t kLzwHashSlots = 5003;

class LzwEncoder {
 public:
  // Allocates the string table (and for GIF the sub-block buffer); -2 when
  // that fails.
  LzwEncoder(Ctx& c, LzwForm form);
  ~LzwEncoder();
  LzwEncoder(const LzwEncoder&) = delete;
  LzwEncoder& operator=(const LzwEncoder&) = delete;

  // Empties the table and the output buffer and puts the Clear code.
  // initialWidth is 9 for TIFF and minimum code size + 1 for GIF.
  void Start(uint32_t initialWidth);
  // Feeds values; the string in progress runs on from one call to the next.
  void AddBytes(const uint8_t* bytes, size_t n);
  // Puts the string in progress and the End code and writes everything,
  // the partly filled last byte included.
  void Finish();

  // For tests: the next free code.
  uint32_t NextCode() const { return next_; }

 private:
  template <LzwForm kForm>
  void Add(const uint8_t* bytes, size_t n);
  template <LzwForm kForm>
  void PutCode(uint32_t code);
  void Flush(size_t count);
  void EmptyTable();

  Ctx& c_;
  LzwForm form_;
  int32_t* keys_ = nullptr;   // -1: empty slot
  int32_t* codes_ = nullptr;
  uint8_t* blocks_ = nullptr;  // GIF: sub-blocks of one flush
  uint32_t initialWidth_ = 9, width_ = 9, limit_ = 511;
  uint32_t clear_ = 256, next_ = 258, tableLimit_ = 4095;
  bool havePrefix_ = false;
  uint32_t prefix_ = 0;
};

}  // namespace img
