#include "lzwencode.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "../core/io.h"
#include "../core/memory.h"

namespace img {

namespace {
constexpr size_t kBlockBufferSize = 0x10000;
constexpr uint32_t kMaxWidth = 12;
constexpr uint32_t kCodes = 4096;
// The bytes from outPos on that are kept zero between codes: PutCode reads
// four of them, and the loop stores eight.
constexpr size_t kZeroAhead = 16;

// The lookup table: 2^16 slots for at most 4096 strings, so a lookup nearly
// always ends at its first slot.
constexpr uint32_t kHashBits = 16;
constexpr uint32_t kHashMask = (1u << kHashBits) - 1;
inline uint32_t HashSlot(uint32_t key) { return key * 0x9E3779B1u >> (32 - kHashBits); }
// One bit per slot, set while it holds a string: small enough to stay in the
// first-level cache, so most new strings are known new without a load of the
// slot itself.
constexpr uint32_t kUsedWords = (1u << kHashBits) / 64;
// Strings of two values, a root and one more, found directly: their index
// is root << 8 | value.
constexpr uint32_t kPairs = 256 * 256;
// Every string's children on 1-bit pages, found directly by key.
constexpr size_t kChildren = size_t{256} << 12;
constexpr size_t kChildrenBytes = sizeof(uint16_t) * kChildren;  // 2 MB

// The children table of each thread, kept zeroed between saves: an encoder
// clears the entries it set before it hands the table back, which costs far
// less than clearing 2 MB for every page.
thread_local Block<uint8_t> spareChildren;

// The table lies on a 2 MB boundary inside a block of twice its size, which
// asks for 2 MB pages: its first use then takes one page fault where 4 KB
// pages took one for each of the 300 or so that a fax page touches, more
// than the table saves on a single page.
uint16_t* AlignedChildren(uint8_t* block) {
  const uintptr_t at = (reinterpret_cast<uintptr_t>(block) + kChildrenBytes - 1) & ~uintptr_t{kChildrenBytes - 1};
  return reinterpret_cast<uint16_t*>(at);
}

inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// How many bytes from `p` up to `end` equal `value`.
size_t RunLength(const uint8_t* p, const uint8_t* end, uint8_t value) {
  const uint8_t* at = p;
  const uint64_t pattern = value * 0x0101010101010101ull;
  for (; end - at >= 8; at += 8) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    if (w != pattern) {
      w ^= pattern;
      int bits = std::endian::native == std::endian::little ? std::countr_zero(w) : std::countl_zero(w);
      return static_cast<size_t>(at - p) + static_cast<size_t>(bits / 8);
    }
  }
  while (at < end && *at == value) ++at;
  return static_cast<size_t>(at - p);
}
}  // namespace

LzwEncoder::LzwEncoder(Ctx& c, LzwForm form) : c_(c), form_(form) {
  const size_t bytes = sizeof(uint64_t) * kUsedWords +
                       sizeof(uint32_t) * ((1u << kHashBits) + kCodes + kLzwHashSlots) +
                       sizeof(uint16_t) * (2 * kCodes + 2 + kPairs + kCodes);
  // Not cleared here: Start and ForgetStrings clear what is read before it
  // is written (pairs_ only when the pairs are used), which on 1-bit pages
  // is a small part of the 470 KB.
  tables_ = AllocWorkBlock(bytes);
  if (!tables_) Fail(IMG_NO_MEMORY);
  used_ = static_cast<uint64_t*>(tables_);
  hash_ = reinterpret_cast<uint32_t*>(used_ + kUsedWords);
  keyOf_ = reinterpret_cast<uint32_t*>(hash_ + (1u << kHashBits));
  compress_ = keyOf_ + kCodes;
  runOf_ = reinterpret_cast<uint16_t*>(compress_ + kLzwHashSlots);
  runCode_ = runOf_ + kCodes;
  pairs_ = runCode_ + kCodes + 2;
  pairsSet_ = pairs_ + kPairs;
  if (form == LzwForm::kGif) {
    blocks_ = static_cast<uint8_t*>(AllocBlock(kBlockBufferSize));
    if (!blocks_) {
      FreeBlock(tables_);
      Fail(IMG_NO_MEMORY);
    }
  }
}

LzwEncoder::~LzwEncoder() {
  if (children_ != nullptr) {
    // A save that failed inside Add leaves entries not counted by next_.
    if (childrenExact_) {
      ClearChildren();
      spareChildren.reset(childrenBlock_);
    } else {
      FreeBlock(childrenBlock_);
    }
  }
  FreeBlock(tables_);
  FreeBlock(blocks_);
}

void LzwEncoder::Start(uint32_t initialWidth, int runValue) {
  ClearChildren();  // what the strip before left
  if (runValue >= 0 && children_ == nullptr) {
    childrenBlock_ = spareChildren.release();
    if (childrenBlock_ == nullptr) childrenBlock_ = static_cast<uint8_t*>(AllocBlock(2 * kChildrenBytes));
    if (childrenBlock_ == nullptr) Fail(IMG_NO_MEMORY);
    children_ = AlignedChildren(childrenBlock_);
  }
  initialWidth_ = width_ = initialWidth;
  limit_ = (1u << width_) - 1;
  clear_ = 1u << (initialWidth - 1);
  next_ = clear_ + 2;
  tableLimit_ = form_ == LzwForm::kTiff ? 4095 : 4096;
  havePrefix_ = false;
  inCompress_ = false;
  slotZeroTaken_ = false;
  skipRuns_ = runValue >= 0;
  runByte_ = skipRuns_ ? static_cast<uint32_t>(runValue) : 0;
  if (!skipRuns_ && !pairsCleared_) {
    std::memset(pairs_, 0, sizeof(uint16_t) * kPairs);
    pairsCleared_ = true;
  }
  ForgetStrings();
  std::memset(runOf_, 0, sizeof(uint16_t) * (clear_ + 2));
  runOf_[runByte_] = 1;
  runCode_[1] = static_cast<uint16_t>(runByte_);
  runMax_ = 1;
  // Codes are or-ed into the bytes from outPos on, which must be zero; each
  // code the loop stores leaves zeros in the eight bytes from its start, so
  // only the first bytes need clearing (as after a flush).
  std::memset(c_.io.start, 0, kZeroAhead);
  c_.outPos = 0;
  c_.bitPos = 0;
  if (form_ == LzwForm::kTiff) {
    PutCode<LzwForm::kTiff>(clear_);
  } else {
    PutCode<LzwForm::kGif>(clear_);
  }
}

// Writes `count` bytes of the buffer; the byte at outPos, partly filled,
// becomes the first byte of the emptied buffer.
void LzwEncoder::Flush(size_t count) {
  uint8_t* buf = c_.io.start;
  if (form_ == LzwForm::kTiff) {
    WriteChunk(c_, buf, count);
  } else {
    // GIF89a section 15: data sub-blocks of at most 255 bytes, each after
    // its length byte. Each flush cuts its own bytes, so a short block may
    // stand in the middle of the stream.
    size_t out = 0;
    for (size_t at = 0; at < count; at += 255) {
      size_t n = count - at < 255 ? count - at : 255;
      blocks_[out++] = static_cast<uint8_t>(n);
      std::memcpy(blocks_ + out, buf + at, n);
      out += n;
    }
    WriteChunk(c_, blocks_, out);
  }
  c_.outCount += count;
  uint8_t partial = buf[c_.outPos];
  std::memset(buf, 0, kZeroAhead);
  buf[0] = partial;
  c_.outPos = 0;
}

template <LzwForm kForm>
void LzwEncoder::PutCode(uint32_t code) {
  uint8_t* p = c_.io.start + c_.outPos;
  uint32_t bitPos = c_.bitPos;
  if constexpr (kForm == LzwForm::kTiff) {
    // The code's top bit lands bitPos bits below the top of the byte at p.
    uint32_t v = __builtin_bswap32(LoadWord(p));
    StoreWord(p, __builtin_bswap32(v | code << (32 - bitPos - width_)));
  } else {
    StoreWord(p, LoadWord(p) | code << bitPos);
  }
  bitPos += width_;
  c_.outPos += bitPos >> 3;
  c_.bitPos = bitPos & 7;
  if (c_.outPos >= c_.io.refillMark) Flush(c_.outPos);
  bool grow = kForm == LzwForm::kTiff ? next_ >= limit_ : next_ > limit_;
  if (grow && width_ < kMaxWidth) {
    ++width_;
    limit_ = 2 * limit_ + 1;
  }
}

// Empties the fast lookup structures. A slot of hash_ counts only while its
// bit in used_ is set, so the slots themselves are left as they are.
void LzwEncoder::ForgetStrings() {
  std::memset(used_, 0, sizeof(uint64_t) * kUsedWords);
  ClearChildren();
  for (uint32_t i = 0; i < pairCount_; ++i) pairs_[pairsSet_[i]] = 0;
  pairCount_ = 0;
  runMax_ = 1;
  slotZeroTaken_ = false;
}

// Zeroes the children entries of the strings made since the last Clear (none
// are in children_ while compress's table is in use).
void LzwEncoder::ClearChildren() {
  if (children_ == nullptr || inCompress_) return;
  for (uint32_t code = clear_ + 2; code < next_; ++code) children_[keyOf_[code]] = 0;
}

// Enters the strings since the last Clear into compress's table in the order
// they were made, which puts each in the slot compress would have given it.
void LzwEncoder::BuildCompressTable() {
  std::memset(compress_, 0, sizeof(uint32_t) * kLzwHashSlots);
  for (uint32_t code = clear_ + 2; code < next_; ++code) {
    const uint32_t key = keyOf_[code];
    int32_t h = static_cast<int32_t>((key >> 12 << 4) ^ (key & 0xFFF));
    const int32_t d = h == 0 ? 1 : kLzwHashSlots - h;
    // No string here is "0 0" but the last, so every probe ends at an empty
    // slot.
    while (compress_[h] != 0) {
      h -= d;
      if (h < 0) h += kLzwHashSlots;
    }
    compress_[h] = key << 12 | code;
  }
}

// Feeds bytes[i, n) until the end or until the strings move between the
// lookup structures (kCompress: compress's table until a Clear; otherwise the
// fast ones until "0 0" lands outside compress's slot 0); returns where it
// stopped.
//
// Compress's table gives every known string back except one: the string
// "0 0" has the key 0, and a probe that meets a key of 0 ends there as at an
// empty slot, so a new string takes that slot and "0 0" is forgotten (later
// made again under a new code). That can only happen when "0 0" is not in its
// own slot 0, which no probe of another string visits (the probe sequence of
// slot h runs through the multiples of h modulo the prime 5003). Until then
// the fast structures, which forget nothing, give the same codes.
template <LzwForm kForm, LzwEncoder::Lookup kLookup>
size_t LzwEncoder::Add(const uint8_t* bytes, size_t i, size_t n) {
  constexpr bool kCompress = kLookup == Lookup::kCompress;
  constexpr bool kRuns = kLookup == Lookup::kRuns;
  // The hot state lives in locals: stores into the output bytes could
  // otherwise alias every member.
  uint32_t* const hash = hash_;
  uint64_t* const used = used_;
  uint16_t* const children = children_;
  uint32_t* const compress = compress_;
  uint16_t* const pairs = pairs_;
  uint8_t* const buf = c_.io.start;
  const size_t mark = c_.io.refillMark;
  const uint32_t tableLimit = tableLimit_, clear = clear_;
  const uint8_t runByte = static_cast<uint8_t>(runByte_);
  uint32_t prefix = prefix_, next = next_, width = width_, limit = limit_, runMax = runMax_;
  size_t outPos = c_.outPos;
  uint32_t bitPos = c_.bitPos;

  // The bits not yet in whole bytes, at the top of acc for TIFF and at the
  // bottom for GIF; each code stores eight bytes and no load, so no store
  // has to wait for the one before it. The partly filled byte is always in
  // the buffer at outPos as well.
  uint64_t acc = kForm == LzwForm::kTiff ? uint64_t{buf[outPos]} << 56 : buf[outPos];
  auto put = [&](uint32_t code) {
    uint8_t* p = buf + outPos;
    if constexpr (kForm == LzwForm::kTiff) {
      acc |= uint64_t{code} << (64 - bitPos - width);
      const uint64_t bytes8 = __builtin_bswap64(acc);
      std::memcpy(p, &bytes8, 8);
    } else {
      acc |= uint64_t{code} << bitPos;
      std::memcpy(p, &acc, 8);
    }
    bitPos += width;
    if constexpr (kForm == LzwForm::kTiff) {
      acc <<= bitPos & ~7u;
    } else {
      acc >>= bitPos & ~7u;
    }
    outPos += bitPos >> 3;
    bitPos &= 7;
    if (outPos >= mark) {
      c_.outPos = outPos;
      c_.bitPos = bitPos;
      Flush(outPos);
      outPos = 0;
    }
  };
  if constexpr (kRuns) childrenExact_ = false;
  auto save = [&] {
    if constexpr (kRuns) childrenExact_ = true;
    prefix_ = prefix;
    next_ = next;
    width_ = width;
    limit_ = limit;
    runMax_ = runMax;
    c_.outPos = outPos;
    c_.bitPos = bitPos;
  };
  // A run of runByte after the string of runByte m times: the strings of
  // runByte up to runMax times are all known, so the parse takes as much of
  // the run as they cover in one step.
  auto skipRun = [&](size_t at, uint32_t m) {
    const size_t room = std::min<size_t>(n - at, runMax - m);
    const size_t run = RunLength(bytes + at, bytes + at + room, runByte);
    if (run > 0) prefix = runCode_[m + run];
    return at + run;
  };

  if constexpr (kRuns) {
    if (runOf_[prefix] != 0) i = skipRun(i, runOf_[prefix]);
  }
  for (; i < n; ++i) {
    if constexpr (kRuns) {
      // Each step is one load from the children table, whose rows of white
      // and black stay in the first-level cache; the loop's exit is where
      // the string ends, its only branch that no predictor learns. (Each
      // string's last child tried before a hash lookup had two such
      // branches per string and took a third longer.)
      uint32_t code;
      while ((code = children[bytes[i] << 12 | prefix]) != 0) {
        prefix = code;
        if (++i == n) {
          save();
          return n;
        }
      }
    }
    const uint32_t k = bytes[i];
    const uint32_t key = k << 12 | prefix;
    uint32_t h = 0;
    if constexpr (kLookup == Lookup::kHash) {
      auto taken = [used](uint32_t slot) { return (used[slot / 64] >> slot % 64 & 1) != 0; };
      if (prefix < clear) {
        // Every string starts with a pair; the pairs of one root are few
        // and near each other in photo-like data, so their row stays in the
        // first-level cache, and a pair needs neither a hash nor a probe.
        h = prefix << 8 | k;
        const uint32_t code = pairs[h];
        if (code != 0) {
          prefix = code;
          continue;
        }
      } else if (h = HashSlot(key); taken(h)) {
        uint32_t e;
        while ((e = hash[h]) >> 12 != key && taken(h = (h + 1) & kHashMask)) {
        }
        if (e >> 12 == key) {
          prefix = e & 0xFFF;
          continue;
        }
      }
    } else if constexpr (kCompress) {
      // compress's probe sequence, on the packed slots (0: empty).
      h = (k << 4) ^ prefix;
      uint32_t e = compress[h];
      if (e != 0 && e >> 12 == key) {
        prefix = e & 0xFFF;
        continue;
      }
      if (e != 0) {
        const uint32_t d = h == 0 ? 1 : kLzwHashSlots - h;
        bool found = false;
        for (;;) {
          h = h >= d ? h - d : h + kLzwHashSlots - d;
          e = compress[h];
          if (e != 0 && e >> 12 == key) {
            found = true;
            break;
          }
          // NOTE: a key of exactly 0 ends the probe like an empty slot, as in
          // compress; the table stays valid, only that string may be entered
          // twice.
          if (e >> 12 == 0) break;
        }
        if (found) {
          prefix = e & 0xFFF;
          continue;
        }
      }
    }
    put(prefix);
    // TIFF raises the width one code early (TIFF 6.0 section 13). The width
    // never goes past 12: the table is full by then and a Clear follows.
    if ((kForm == LzwForm::kTiff ? next >= limit : next > limit) && width < kMaxWidth) {
      ++width;
      limit = 2 * limit + 1;
    }
    bool toCompress = false;
    if (next < tableLimit) {
      if constexpr (kCompress) {
        compress[h] = key << 12 | next;
      } else {
        if constexpr (kRuns) {
          children[key] = static_cast<uint16_t>(next);
        } else if (prefix < clear) {
          pairs[h] = static_cast<uint16_t>(next);
          pairsSet_[pairCount_++] = static_cast<uint16_t>(h);
        } else {
          hash[h] = key << 12 | next;
          used[h / 64] |= uint64_t{1} << h % 64;
        }
        keyOf_[next] = key;
        if constexpr (kRuns) {
          const uint32_t m = runOf_[prefix];
          const uint32_t run = m != 0 && k == runByte ? m + 1 : 0;
          runOf_[next] = static_cast<uint16_t>(run);
          if (run != 0) {
            runCode_[run] = static_cast<uint16_t>(next);
            runMax = run;
          }
        }
        // Strings whose compress slot is 0: the second of them is the one
        // that compress may forget, if it is "0 0".
        if (((k << 4) ^ prefix) == 0) {
          toCompress = key == 0 && slotZeroTaken_;
          slotZeroTaken_ = true;
        }
      }
      ++next;
    } else {
      // The table is full: the Clear goes out at the width of the code
      // before it, and the width returns to its start (the pending Clear of
      // compress).
      if constexpr (!kCompress) {
        next_ = next;
        ForgetStrings();
        runMax = 1;
      }
      next = clear + 2;
      put(clear);
      width = initialWidth_;
      limit = (1u << width) - 1;
      if constexpr (kCompress) {
        prefix = k;
        save();
        inCompress_ = false;
        return i + 1;
      }
    }
    prefix = k;
    if constexpr (!kCompress) {
      if (toCompress) {
        save();
        ForgetStrings();
        BuildCompressTable();
        inCompress_ = true;
        return i + 1;
      }
      if (kRuns && k == runByte && runMax > 1) i = skipRun(i + 1, 1) - 1;
    }
  }
  save();
  return n;
}

template <LzwForm kForm>
void LzwEncoder::AddAll(const uint8_t* bytes, size_t n) {
  size_t i = 0;
  if (!havePrefix_) {
    if (n == 0) return;
    prefix_ = bytes[0];
    havePrefix_ = true;
    i = 1;
  }
  while (i < n) {
    if (inCompress_) {
      i = Add<kForm, Lookup::kCompress>(bytes, i, n);
    } else if (skipRuns_) {
      i = Add<kForm, Lookup::kRuns>(bytes, i, n);
    } else {
      i = Add<kForm, Lookup::kHash>(bytes, i, n);
    }
  }
}

void LzwEncoder::AddBytes(const uint8_t* bytes, size_t n) {
  if (form_ == LzwForm::kTiff) {
    AddAll<LzwForm::kTiff>(bytes, n);
  } else {
    AddAll<LzwForm::kGif>(bytes, n);
  }
}

void LzwEncoder::Finish() {
  if (form_ == LzwForm::kTiff) {
    if (havePrefix_) PutCode<LzwForm::kTiff>(prefix_);
    PutCode<LzwForm::kTiff>(clear_ + 1);
  } else {
    if (havePrefix_) PutCode<LzwForm::kGif>(prefix_);
    PutCode<LzwForm::kGif>(clear_ + 1);
  }
  // The byte at outPos counts in every case, even when no bit of it is used.
  Flush(c_.outPos + 1);
}

}  // namespace img
