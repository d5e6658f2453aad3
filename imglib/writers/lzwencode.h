// The LZW encoder shared by the GIF writer and the TIFF LZW writer. Its codes
// are those of compress's string table, a 5003-slot open hash of (prefix
// code, byte) keys, so no string is ever stored as bytes. Codes collect in
// the context's output buffer at outPos/bitPos, which is flushed at the
// refill mark with the partly filled byte carried over.
//
// The strings are looked up in faster structures than compress's table (see
// lzwencode.cpp); the 5003-slot table itself is only built for the rare
// stretch where its probe sequence would give other codes.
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
  // Allocates the string tables (and for GIF the sub-block buffer); -2 when
  // that fails.
  LzwEncoder(Ctx& c, LzwForm form);
  ~LzwEncoder();
  LzwEncoder(const LzwEncoder&) = delete;
  LzwEncoder& operator=(const LzwEncoder&) = delete;

  // Empties the table and the output buffer and puts the Clear code.
  // initialWidth is 9 for TIFF and minimum code size + 1 for GIF. With a
  // runValue (white of 1-bit pages), runs of that value are taken whole and
  // strings are found in a table of every string's children (2 MB, kept
  // per thread between saves), which pays where strings are long.
  void Start(uint32_t initialWidth, int runValue = -1);
  // Feeds values; the string in progress runs on from one call to the next.
  void AddBytes(const uint8_t* bytes, size_t n);
  // Puts the string in progress and the End code and writes everything,
  // the partly filled last byte included.
  void Finish();

  // For tests: the next free code.
  uint32_t NextCode() const { return next_; }

 private:
  enum class Lookup {
    kCompress,  // compress's 5003-slot table
    kHash,      // the fast table
    kRuns,      // the children table, whole runs
  };
  template <LzwForm kForm, Lookup kLookup>
  size_t Add(const uint8_t* bytes, size_t i, size_t n);
  template <LzwForm kForm>
  void AddAll(const uint8_t* bytes, size_t n);
  template <LzwForm kForm>
  void PutCode(uint32_t code);
  void Flush(size_t count);
  void ForgetStrings();
  void BuildCompressTable();
  void ClearChildren();

  Ctx& c_;
  LzwForm form_;
  void* tables_ = nullptr;     // one block for all the arrays below
  uint64_t* used_ = nullptr;   // one bit per slot of hash_: set when it holds a string
  uint32_t* hash_ = nullptr;   // key << 12 | code, where used_ has the slot's bit
  // 1-bit pages: per key (byte << 12 | prefix), the string's code; 0: none.
  uint16_t* children_ = nullptr;
  uint8_t* childrenBlock_ = nullptr;  // the allocation children_ lies in
  bool childrenExact_ = true;  // children_ holds no entry but those of codes below next_
  uint32_t* keyOf_ = nullptr;  // per code: its key (k << 12 | prefix)
  uint16_t* runOf_ = nullptr;   // per code: m when its string is runByte_ m times, else 0
  uint16_t* runCode_ = nullptr;  // per m: the code of runByte_ m times (m <= runMax_)
  uint32_t* compress_ = nullptr;  // compress's 5003 slots: key << 12 | code; ~0: empty
  uint16_t* pairs_ = nullptr;     // per root << 8 | value: the code of that pair; 0: none
  uint16_t* pairsSet_ = nullptr;  // the entries of pairs_ set since the last Clear
  uint32_t pairCount_ = 0;
  bool pairsCleared_ = false;     // pairs_ has been zeroed (it is cleared entry by entry from then on)
  uint8_t* blocks_ = nullptr;     // GIF: sub-blocks of one flush
  bool inCompress_ = false;
  bool skipRuns_ = false;       // the strings are in compress_ until the next Clear
  bool slotZeroTaken_ = false;    // compress's slot 0 holds a string
  uint32_t runByte_ = 0xFF, runMax_ = 1;
  uint32_t initialWidth_ = 9, width_ = 9, limit_ = 511;
  uint32_t clear_ = 256, next_ = 258, tableLimit_ = 4095;
  bool havePrefix_ = false;
  uint32_t prefix_ = 0;
};

}  // namespace img
