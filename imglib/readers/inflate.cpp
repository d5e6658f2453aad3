// zlib stream decoding (RFC 1950, RFC 1951). Bits come least significant
// first through a 64-bit buffer. Huffman codes decode through a table indexed
// by the next few bits whose entries carry the whole step: a literal, a
// length or distance base with the count of extra bits behind the code, the
// end of the block, or a link to a second table for the longer codes. Output collects in a window
// that keeps the last 32 KB for back references and is handed on in chunks;
// a stream no longer than the window never moves in it.
#include "inflate.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "../core/context.h"
#include "../core/cpu.h"
#include "../core/memory.h"

namespace img {

namespace {

constexpr uint32_t kMaxBits = 15;
constexpr size_t kHistory = 32768;
constexpr size_t kChunk = 256 * 1024;  // output handed on when this much is pending
constexpr size_t kMaxMatch = 258;
// Window room past the chunk: the longest match, and the whole words match
// copies and literal stores may write beyond their end.
constexpr size_t kSlack = kMaxMatch + 32;
// The most one step of literals puts out.
constexpr size_t kLiteralRoom = 3;

// A table entry. Bits 0-5: the bits the entry uses (its code and the extra
// bits behind it; for a link, the index bits of the second table), at most
// 28, so that a shift by the low six bits of the entry takes them; bits
// 8-11: the length of its code; bits 12-15: the kind; bits 16-31: the value
// (a literal, a length or distance base, a symbol of the code length code, a
// second table's offset).
constexpr uint32_t kLiteral = 1u << 12;
constexpr uint32_t kLink = 1u << 14;
// Value 0: the end of the block; value 1: a symbol no stream may use; with
// code length 0: a bit pattern no code starts with.
constexpr uint32_t kSpecial = 1u << 15;

constexpr uint32_t Used(uint32_t e) { return e & 63; }
constexpr uint32_t CodeBits(uint32_t e) { return (e >> 8) & 15; }
constexpr uint32_t Value(uint32_t e) { return e >> 16; }

constexpr uint32_t kLitRootBits = 11;
constexpr uint32_t kDistRootBits = 8;
constexpr uint32_t kLenRootBits = 7;
// Room for the root table and one second table per code that outgrows it
// (at most 288 codes, each second table at most 2^(15 - root) entries).
constexpr size_t kLitTableSize = (size_t{1} << kLitRootBits) + 288 * (size_t{1} << (kMaxBits - kLitRootBits));
constexpr size_t kDistTableSize = (size_t{1} << kDistRootBits) + 32 * (size_t{1} << (kMaxBits - kDistRootBits));
// The fixed codes are at most 9 and 5 bits long: root tables only.
constexpr size_t kFixedLitSize = size_t{1} << kLitRootBits;
constexpr size_t kFixedDistSize = size_t{1} << kDistRootBits;

// Length symbols 257..285 and distance symbols 0..29: base and extra bits.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the code length code lengths.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// What each symbol's entries hold before the code length is added: kind,
// value and extra bit count.
struct Templates {
  uint32_t lit[288];
  uint32_t dist[32];
  uint32_t lens[19];
};

constexpr Templates MakeTemplates() {
  Templates t{};
  for (uint32_t s = 0; s < 256; ++s) t.lit[s] = kLiteral | s << 16;
  t.lit[256] = kSpecial;
  for (uint32_t s = 0; s < 29; ++s) t.lit[257 + s] = uint32_t{kLengthBase[s]} << 16 | kLengthExtra[s];
  t.lit[286] = t.lit[287] = kSpecial | 1u << 16;  // in the fixed code only
  for (uint32_t s = 0; s < 30; ++s) t.dist[s] = uint32_t{kDistBase[s]} << 16 | kDistExtra[s];
  t.dist[30] = t.dist[31] = kSpecial | 1u << 16;
  for (uint32_t s = 0; s < 19; ++s) t.lens[s] = s << 16;
  return t;
}

constexpr Templates kTemplates = MakeTemplates();

struct ByteReversal {
  uint8_t v[256];
};
constexpr ByteReversal MakeByteReversal() {
  ByteReversal r{};
  for (uint32_t i = 0; i < 256; ++i)
    for (uint32_t k = 0; k < 8; ++k) r.v[i] |= static_cast<uint8_t>(((i >> k) & 1) << (7 - k));
  return r;
}
constexpr ByteReversal kByteReversal = MakeByteReversal();

// The low `bits` bits of code (at most 16) in reverse order.
uint32_t Reverse(uint32_t code, uint32_t bits) {
  const uint32_t r = uint32_t{kByteReversal.v[code & 0xFF]} << 8 | kByteReversal.v[(code >> 8) & 0xFF];
  return r >> (16 - bits);
}

struct HuffTable {
  uint32_t* codes;
  uint32_t rootBits;
  size_t capacity;
};

// Builds the decoding table for the canonical code of `lengths` (RFC 1951
// 3.2.2). False for an over-subscribed set, and for an incomplete one unless
// it is a single one-bit code (encoders write a lone distance code so); the
// patterns an incomplete set leaves unused decode as bad codes.
bool BuildTable(const HuffTable& t, const uint8_t* lengths, uint32_t count, const uint32_t* templates) {
  uint32_t lengthCount[kMaxBits + 1] = {};
  for (uint32_t i = 0; i < count; ++i) ++lengthCount[lengths[i]];
  lengthCount[0] = 0;
  int32_t left = 1;
  uint32_t used = 0;
  for (uint32_t len = 1; len <= kMaxBits; ++len) {
    left = left * 2 - static_cast<int32_t>(lengthCount[len]);
    if (left < 0) return false;
    used += lengthCount[len];
  }
  if (left > 0 && !(used == 1 && lengthCount[1] == 1) && used != 0) return false;
  // A complete code covers every entry of a second table: only an
  // incomplete one needs the unused patterns marked first.
  const bool complete = left == 0;
  uint32_t next[kMaxBits + 2] = {};
  for (uint32_t len = 1, code = 0; len <= kMaxBits; ++len) {
    code = (code + lengthCount[len - 1]) << 1;
    next[len] = code;
  }
  const uint32_t root = t.rootBits;
  const size_t rootSize = size_t{1} << root;
  uint32_t* const codes = t.codes;
  size_t free = rootSize;
  // Symbols in order of code length, each length in symbol order: the
  // canonical codes count up along them.
  uint32_t start[kMaxBits + 2] = {};
  for (uint32_t len = 1; len <= kMaxBits; ++len) start[len + 1] = start[len] + lengthCount[len];
  uint16_t sorted[288];
  for (uint32_t sym = 0; sym < count; ++sym) {
    if (lengths[sym]) sorted[start[lengths[sym]]++] = static_cast<uint16_t>(sym);
  }
  uint32_t longest = 0;
  for (uint32_t len = 1; len <= kMaxBits; ++len) {
    if (lengthCount[len]) longest = len;
  }
  // Every second table covers the bits of the longest code, so that any
  // code sharing its root pattern fits in it. The codes sharing a root
  // pattern come one after another in canonical order.
  const uint32_t subBits = longest > root ? longest - root : 0;
  const size_t subSize = size_t{1} << subBits;
  // The root codes, shortest first, into a table that doubles as the
  // lengths grow: each code is written once at its own pattern, and the
  // doubling copies it to every longer pattern that starts with it.
  uint32_t i = 0;
  codes[0] = codes[1] = kSpecial;
  for (uint32_t len = 1; len <= root; ++len) {
    if (len > 1) std::memcpy(codes + (size_t{1} << (len - 1)), codes, sizeof(uint32_t) << (len - 1));
    for (uint32_t k = 0; k < lengthCount[len]; ++k, ++i) {
      const uint32_t sym = sorted[i];
      codes[Reverse(next[len]++, len)] = templates[sym] + (len << 8) + len;
    }
  }
  size_t lastRoot = rootSize;  // none yet
  uint32_t* sub = nullptr;
  for (; i < used; ++i) {
    const uint32_t sym = sorted[i];
    const uint32_t len = lengths[sym];
    const uint32_t rev = Reverse(next[len]++, len);
    const uint32_t entry = templates[sym] + (len << 8) + len;
    const size_t r = rev & (rootSize - 1);
    if (r != lastRoot) {
      if (free + subSize > t.capacity) return false;
      codes[r] = kLink | static_cast<uint32_t>(free) << 16 | subBits;
      sub = codes + free;
      if (!complete) std::fill(sub, sub + subSize, kSpecial);
      free += subSize;
      lastRoot = r;
    }
    for (size_t k = rev >> root; k < subSize; k += size_t{1} << (len - root)) sub[k] = entry;
  }
  return true;
}

// The decoder memory: the tables of the current dynamic block, then the
// window. A block's distance table follows its literal/length table at a
// fixed offset, the fixed code's too: the symbol loop keeps one address.
struct Tables {
  uint32_t lit[kLitTableSize];
  uint32_t dist[kDistTableSize];
  uint32_t lens[size_t{1} << kLenRootBits];
};

// The tables of the fixed code, built once: an empty fixed block is 10
// bits, and building them for every block would cost microseconds for each
// 10 bits of a stream (or of a strip, as every strip starts its stream).
struct FixedTables {
  uint32_t lit[kLitTableSize];  // of which kFixedLitSize are used
  uint32_t dist[kFixedDistSize];
  FixedTables() {
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);  // distance codes 30 and 31 exist but are bad
    BuildTable({lit, kLitRootBits, kFixedLitSize}, lengths, 288, kTemplates.lit);
    BuildTable({dist, kDistRootBits, kFixedDistSize}, lengths + 288, 32, kTemplates.dist);
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

uint64_t Load64(const uint8_t* p) {
  return uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 | uint64_t{p[4]} << 32 |
         uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 | uint64_t{p[7]} << 56;
}

uint64_t LowBits(uint64_t v, uint32_t n) { return v & ((uint64_t{1} << n) - 1); }

// i % d for the patterns of the short distances d (a division each would
// cost more than the copy).
struct Repeats {
  uint8_t at[8][16];
};
constexpr Repeats MakeRepeats() {
  Repeats r{};
  for (uint32_t d = 1; d < 8; ++d)
    for (uint32_t i = 0; i < 16; ++i) r.at[d][i] = static_cast<uint8_t>(i % d);
  return r;
}
constexpr Repeats kRepeat = MakeRepeats();

// A back reference of `length` bytes from `distance` back, in whole words:
// up to 15 bytes past its end are written (the window's slack), later
// overwritten by what follows.
__attribute__((always_inline)) inline void CopyMatch(uint8_t* to, uint32_t distance, uint32_t length) {
  const uint8_t* from = to - distance;
  uint8_t* const end = to + length;
  if (distance >= 8) {
    // Most matches are short: three words go without a test.
    std::memcpy(to, from, 8);
    std::memcpy(to + 8, from + 8, 8);
    std::memcpy(to + 16, from + 16, 8);
    for (to += 24, from += 24; to < end; to += 8, from += 8) std::memcpy(to, from, 8);
  } else if (distance == 1) {
    const uint64_t v = from[0] * uint64_t{0x0101010101010101};
    do {
      std::memcpy(to, &v, 8);
      std::memcpy(to + 8, &v, 8);
      to += 16;
    } while (to < end);
  } else {
    // The copy overlaps itself: the repeating pattern of `distance` bytes,
    // 16 of it stored at steps of whole patterns.
    uint8_t pattern[16];
    for (uint32_t i = 0; i < 16; ++i) pattern[i] = from[kRepeat.at[distance][i]];
    const uint32_t step = 16 - 16 % distance;
    do {
      std::memcpy(to, pattern, 16);
      to += step;
    } while (to < end);
  }
}

struct Inflater {
  Inflater(InflateSource& s, InflateOutput& o, uint8_t* w, Tables& t)
      : src(s), out(o), window(w), limit(o.limit), tables(t) {}
  InflateSource& src;
  InflateOutput& out;
  uint64_t bits = 0;
  uint32_t count = 0;  // valid bits in `bits`
  bool dry = false;    // the source has no more bytes
  uint8_t* window;
  size_t pos = 0;      // end of the output in the window
  size_t flushed = 0;  // window output already handed on
  uint64_t produced = 0;
  uint64_t limit;
  Tables& tables;
  const uint32_t* lit = nullptr;  // the current block's codes
  const uint32_t* dist = nullptr;

  // At least 56 bits in hand unless the source is dry. With 8 bytes in the
  // window they come in one load; the bits loaded above `count` are the
  // bytes that follow, which later loads put in the same places again.
  void Fill() {
    if (count > 56) return;
    if (src.end - src.cur >= 8) {
      bits |= Load64(src.cur) << count;
      src.cur += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      if (src.cur == src.end && (dry || !src.refill || !src.refill(src) || src.cur == src.end)) {
        dry = true;
        return;
      }
      bits |= uint64_t{*src.cur++} << count;
      count += 8;
    }
  }
  // Fill() first. -1 when the data ended before n bits.
  int64_t Take(uint32_t n) {
    if (count < n) return -1;
    const uint32_t v = static_cast<uint32_t>(LowBits(bits, n));
    bits >>= n;
    count -= n;
    return v;
  }
  // Fill() first. The entry of the next code with the code taken (its
  // extra bits still in hand), or
  // 0 at the end of the data, kSpecial for a bad code.
  uint32_t Decode(const uint32_t* codes, uint32_t rootBits) {
    uint32_t e = codes[LowBits(bits, rootBits)];
    if (e & kLink) e = codes[Value(e) + LowBits(bits >> rootBits, Used(e))];
    if (CodeBits(e) == 0) return count >= kMaxBits ? kSpecial : 0;
    if (CodeBits(e) > count) return 0;
    bits >>= CodeBits(e);
    count -= CodeBits(e);
    return e;
  }
  // After Decode: the extra bits of a length or distance entry added to its
  // base; -1 when the data ended first.
  int64_t Extra(uint32_t e) {
    const int64_t v = Take(Used(e) - CodeBits(e));
    return v < 0 ? -1 : Value(e) + v;
  }

  void Flush() {
    if (pos > flushed) out.put(out, window + flushed, pos - flushed);
    flushed = pos;
  }
  // Room for one more match: older output moves down, keeping the history.
  void MakeRoom() {
    if (pos < kHistory + kChunk) return;
    Flush();
    std::memmove(window, window + pos - kHistory, kHistory);
    pos = flushed = kHistory;
  }

  InflateEnd Stored();
  InflateEnd Codes();
  template <bool kBitOps>
  int FastLoop();
  int FastCodes();
  InflateEnd Dynamic();
  InflateEnd Run();
};

InflateEnd Inflater::Stored() {
  // Stored data starts on a byte boundary; its length comes from the bits
  // already in hand, then straight from the source.
  Take(count & 7);
  Fill();
  const int64_t len = Take(16);
  const int64_t nlen = Take(16);
  if (len < 0 || nlen < 0) return InflateEnd::kDataEnd;
  // Bytes are taken from the source directly once the whole bytes in hand
  // are used: nothing may stay loaded beyond them.
  if (count < 64) bits &= (uint64_t{1} << count) - 1;
  if ((len ^ nlen) != 0xFFFF) return InflateEnd::kBad;
  size_t n = static_cast<size_t>(len);
  while (n > 0) {
    if (produced == limit) return InflateEnd::kLimit;
    MakeRoom();
    if (count >= 8) {
      window[pos++] = static_cast<uint8_t>(bits);
      bits >>= 8;
      count -= 8;
      --n;
      ++produced;
      continue;
    }
    if (src.cur == src.end && (dry || !src.refill || !src.refill(src) || src.cur == src.end)) {
      dry = true;
      return InflateEnd::kDataEnd;
    }
    size_t k = std::min({n, static_cast<size_t>(src.end - src.cur), kHistory + kChunk - pos});
    k = static_cast<size_t>(std::min<uint64_t>(k, limit - produced));
    std::memcpy(window + pos, src.cur, k);
    src.cur += k;
    pos += k;
    produced += k;
    n -= k;
  }
  return produced == limit ? InflateEnd::kLimit : InflateEnd::kStreamEnd;
}

// The bulk of a block's symbols, with the state in locals: while the
// source has the bytes in hand for the refills of a pass (no code can run
// past the data) and the window is not full (no move). 0 when the fast
// part is over, 1 at the end of the block, -1 for a bad code or distance.
template <bool kBitOps>
__attribute__((always_inline)) inline int Inflater::FastLoop() {
  // Literals stop short of the limit by what one step may write; a match
  // is cut at the limit, and starts before the window is full (its words
  // run into the slack).
  const uint64_t left = limit - produced;
  if (left <= kLiteralRoom || pos >= kHistory + kChunk) return 0;
  // (A match never reaches the window's bound: it starts within two
  // literals of the room's end.)
  uint8_t* const w = window;
  uint8_t* const end = w + std::min<uint64_t>(pos + left, kHistory + kChunk + kLiteralRoom + kMaxMatch);
  uint8_t* const stop = std::min(end - kLiteralRoom, w + kHistory + kChunk);
  uint8_t* o = w + pos;
  // The farthest a match may reach back from o is o - first: the output
  // before the window's start counts too (as a number, not an address).
  const uintptr_t first = reinterpret_cast<uintptr_t>(w) - (produced - pos);
  uint64_t b = bits;
  // Only the low six bits of n count: whole entries are taken from it, as
  // the bits they use are their low six.
  uint32_t n = count;
  const uint8_t* in = src.cur;
  // Each pass checks the room once and refills at most three times (each
  // takes up to 7 bytes and reads 8).
  if (src.end - in < 24) return 0;
  const uint8_t* const inLast = src.end - 24;
  const uint32_t* const litCodes = lit;
  const uint32_t* const distCodes = lit + kLitTableSize;  // where `dist` is
  constexpr uint64_t kLitMask = (uint64_t{1} << kLitRootBits) - 1;
  constexpr uint64_t kDistMask = (uint64_t{1} << kDistRootBits) - 1;
  auto literal = [&](uint32_t e) {
    *o++ = static_cast<uint8_t>(Value(e));
    b >>= Used(e);
    n -= e;
  };
  auto refill = [&] {
    b |= Load64(in) << (n & 63);
    in += (~n & 63) >> 3;
    n |= 56;
  };
  // Lookups go before refills where the bits are in hand already (a
  // refill only puts the same bits in again above those in hand), so that
  // the refill is not a step in the chain from one code to the next. The
  // next entry is looked up before a match is copied, so that the lookup
  // and the copy overlap.
  auto more = [&] { return o < stop && in <= inLast; };
  if (!more()) return 0;
  refill();
  uint32_t e = litCodes[b & kLitMask];
  int result = 0;
  for (;;) {
    if (e & kLiteral) {
      // 56 bits in hand cover three root codes of up to 11 bits each.
      literal(e);
      e = litCodes[b & kLitMask];
      if (e & kLiteral) {
        literal(e);
        e = litCodes[b & kLitMask];
        if (e & kLiteral) {
          literal(e);
          if (!more()) break;
          e = litCodes[b & kLitMask];
          refill();
          continue;
        }
      }
    }
    // Since the last refill at most two literals went: 42 of its 64 bits are
    // in hand, enough for a second table's code, or for a length code with
    // its extra bits and the distance code after them.
    if (e & kLink) {
      e = litCodes[Value(e) + LowBits(b >> kLitRootBits, Used(e))];
      if (e & kLiteral) {
        literal(e);
        if (!more()) break;
        e = litCodes[b & kLitMask];
        refill();
        continue;
      }
    }
    if (e & kSpecial) {
      // The end of the block; or a symbol no stream may use, or a pattern
      // no code starts with.
      result = Value(e) == 0 && CodeBits(e) != 0 ? 1 : -1;
      if (result > 0) {
        b >>= CodeBits(e);
        n -= CodeBits(e);
      }
      break;
    }
    const uint32_t length = Value(e) + static_cast<uint32_t>(LowBits(b, Used(e)) >> CodeBits(e));
    b >>= Used(e);
    n -= e;
    e = distCodes[b & kDistMask];
    // The distance's extra bits may lie beyond those loaded: a refill while
    // its entry loads (it leaves the bits in hand as they are).
    refill();
    if (e & kLink) e = distCodes[Value(e) + LowBits(b >> kDistRootBits, Used(e))];
    if (e & kSpecial) {
      result = -1;
      break;
    }
    const uint32_t distance = Value(e) + static_cast<uint32_t>(LowBits(b, Used(e)) >> CodeBits(e));
    b >>= Used(e);
    n -= e;
    if (distance > reinterpret_cast<uintptr_t>(o) - first) {
      result = -1;
      break;
    }
    e = litCodes[b & kLitMask];
    refill();
    const uint32_t cut = static_cast<uint32_t>(std::min<size_t>(length, static_cast<size_t>(end - o)));
    CopyMatch(o, distance, cut);
    o += cut;
    if (!more()) break;
  }
  bits = b;
  count = n & 63;
  src.cur = in;
  const size_t p = static_cast<size_t>(o - w);
  produced += p - pos;
  pos = p;
  return result;
}

int FastLoopPlain(Inflater& f) { return f.FastLoop<false>(); }

#if defined(__x86_64__) && defined(__GNUC__)
// The shifts by a register amount without the flags (BMI2) take a fifth off
// the symbol loop, where most x86 processors have them.
__attribute__((target("bmi2"))) int FastLoopBitOps(Inflater& f) { return f.FastLoop<true>(); }
#endif

int Inflater::FastCodes() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (UseCpu(Cpu::kBmi2)) return FastLoopBitOps(*this);
#endif
  return FastLoopPlain(*this);
}

// The symbols of one compressed block, with `lit` and `dist` set.
InflateEnd Inflater::Codes() {
  for (;;) {
    if (produced == limit) return InflateEnd::kLimit;
    MakeRoom();
    if (const int fast = FastCodes()) return fast > 0 ? InflateEnd::kStreamEnd : InflateEnd::kBad;
    if (produced == limit) return InflateEnd::kLimit;
    MakeRoom();
    Fill();
    const uint32_t e = Decode(lit, kLitRootBits);
    if (e == 0) return InflateEnd::kDataEnd;
    if (e & kLiteral) {
      window[pos++] = static_cast<uint8_t>(Value(e));
      ++produced;
      continue;
    }
    if (e & kSpecial) return Value(e) == 0 && CodeBits(e) != 0 ? InflateEnd::kStreamEnd : InflateEnd::kBad;
    // A length with its extra bits, the distance code and its extra bits
    // take at most 5 + 15 + 13 bits: all in hand after one Fill.
    const int64_t len = Extra(e);
    if (len < 0) return InflateEnd::kDataEnd;
    const uint32_t d = Decode(dist, kDistRootBits);
    if (d == 0) return InflateEnd::kDataEnd;
    if (d & kSpecial) return InflateEnd::kBad;
    const int64_t distance = Extra(d);
    if (distance < 0) return InflateEnd::kDataEnd;
    if (static_cast<uint64_t>(distance) > produced) return InflateEnd::kBad;  // before the start of the output
    const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(len), limit - produced));
    CopyMatch(window + pos, static_cast<uint32_t>(distance), length);
    pos += length;
    produced += length;
  }
}

InflateEnd Inflater::Dynamic() {
  Fill();
  const int64_t hlit = Take(5);
  const int64_t hdist = Take(5);
  const int64_t hclen = Take(4);
  if (hclen < 0) return InflateEnd::kDataEnd;
  const uint32_t nlit = static_cast<uint32_t>(hlit) + 257;
  const uint32_t ndist = static_cast<uint32_t>(hdist) + 1;
  if (nlit > 286 || ndist > 30) return InflateEnd::kBad;
  uint8_t lengths[19] = {};
  for (uint32_t i = 0; i < static_cast<uint32_t>(hclen) + 4; ++i) {
    Fill();
    const int64_t v = Take(3);
    if (v < 0) return InflateEnd::kDataEnd;
    lengths[kLengthOrder[i]] = static_cast<uint8_t>(v);
  }
  const HuffTable lens{tables.lens, kLenRootBits, size_t{1} << kLenRootBits};
  if (!BuildTable(lens, lengths, 19, kTemplates.lens)) return InflateEnd::kBad;
  // Room for the repeats' whole-word stores past the last length.
  uint8_t all[286 + 30 + 16];
  const uint32_t total = nlit + ndist;
  for (uint32_t i = 0; i < total;) {
    // A code and its extra bits take at most 14 bits, and a bad code is
    // told from the end of the data with 15 in hand: below 22 bits the
    // source is asked for more, as it can give them.
    if (count < 22) Fill();
    const uint32_t e = Decode(tables.lens, kLenRootBits);
    if (e == 0) return InflateEnd::kDataEnd;
    if (e & kSpecial) return InflateEnd::kBad;
    const uint32_t sym = Value(e);
    if (sym < 16) {
      all[i++] = static_cast<uint8_t>(sym);
      continue;
    }
    // 16 repeats the last length 3..6 times, 17 and 18 give 3..10 and
    // 11..138 zeros.
    if (sym == 16 && i == 0) return InflateEnd::kBad;  // nothing to repeat
    const uint8_t value = sym == 16 ? all[i - 1] : 0;
    const int64_t extra = Take(sym == 16 ? 2 : sym == 17 ? 3 : 7);
    if (extra < 0) return InflateEnd::kDataEnd;
    const int64_t repeat = extra + (sym == 18 ? 11 : 3);
    if (i + repeat > total) return InflateEnd::kBad;
    uint8_t run[16];
    std::memset(run, value, 16);
    for (int64_t k = 0; k < repeat; k += 16) std::memcpy(all + i + k, run, 16);
    i += static_cast<uint32_t>(repeat);
  }
  if (all[256] == 0) return InflateEnd::kBad;  // the block could never end
  if (!BuildTable({tables.lit, kLitRootBits, kLitTableSize}, all, nlit, kTemplates.lit)) return InflateEnd::kBad;
  if (!BuildTable({tables.dist, kDistRootBits, kDistTableSize}, all + nlit, ndist, kTemplates.dist))
    return InflateEnd::kBad;
  lit = tables.lit;
  dist = tables.dist;
  return Codes();
}

InflateEnd Inflater::Run() {
  // RFC 1950 header: method 8 with a window of at most 32 KB, the check
  // bits, and no preset dictionary (TIFF has none to give).
  Fill();
  const int64_t cmf = Take(8);
  const int64_t flg = Take(8);
  if (flg < 0) return InflateEnd::kDataEnd;
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20)) return InflateEnd::kBad;
  for (;;) {
    Fill();
    const int64_t last = Take(1);
    const int64_t type = Take(2);
    if (type < 0) return InflateEnd::kDataEnd;
    InflateEnd e;
    if (type == 0) {
      e = Stored();
    } else if (type == 1) {
      lit = Fixed().lit;
      dist = Fixed().dist;
      e = Codes();
    } else if (type == 2) {
      e = Dynamic();
    } else {
      return InflateEnd::kBad;
    }
    if (e != InflateEnd::kStreamEnd) return e;
    if (produced == limit) return InflateEnd::kLimit;
    if (last) return InflateEnd::kStreamEnd;
  }
}

// The window starts on a cache line after the tables.
constexpr size_t kTablesBytes = (sizeof(Tables) + 63) / 64 * 64;

}  // namespace

InflateMemory::InflateMemory(uint64_t maxOutput) : maxOutput_(maxOutput) {
  // The window is no larger than the output can ever need.
  const size_t window = static_cast<size_t>(std::min<uint64_t>(maxOutput, kHistory + kChunk)) + kSlack;
  block_ = static_cast<uint8_t*>(AllocWorkBlock(kTablesBytes + window));
  if (!block_) Fail(IMG_NO_MEMORY);
}

InflateMemory::~InflateMemory() { FreeBlock(block_); }

InflateEnd Inflate(InflateSource& src, InflateOutput& out, InflateMemory& mem) {
  if (out.limit > mem.MaxOutput()) out.limit = mem.MaxOutput();
  Tables& tables = *reinterpret_cast<Tables*>(mem.Block());
  Inflater f(src, out, mem.Block() + kTablesBytes, tables);
  const InflateEnd e = f.Run();
  f.Flush();
  return e;
}

InflateEnd Inflate(InflateSource& src, InflateOutput& out) {
  InflateMemory mem(out.limit);
  return Inflate(src, out, mem);
}

}  // namespace img
