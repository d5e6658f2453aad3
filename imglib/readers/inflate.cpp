// zlib stream decoding (RFC 1950, RFC 1951). Bits come least significant
// first through a 64-bit buffer; Huffman codes decode through a table indexed
// by the next kRootBits bits, whose entries give the symbol and its length or
// lead to a second table for the longer codes. Output collects in a window
// that keeps the last 32 KB for back references and is handed on in chunks.
#include "inflate.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "../core/context.h"
#include "../core/memory.h"

namespace img {

namespace {

constexpr uint32_t kMaxBits = 15;
constexpr size_t kHistory = 32768;
constexpr size_t kChunk = 64 * 1024;  // output handed on when this much is pending
constexpr size_t kMaxMatch = 258;
constexpr size_t kSlack = kMaxMatch + 8;  // window room past the chunk

// A table entry: length 0 marks a bit pattern no code starts with. A link
// entry's symbol is the offset of the second table.
struct Code {
  uint16_t symbol;
  uint8_t length;  // bits of the whole code
  uint8_t link;    // 1: a second table follows for kRootBits + `length` bits
};

constexpr uint32_t kLitRootBits = 10;
constexpr uint32_t kDistRootBits = 8;
constexpr uint32_t kLenRootBits = 7;
// Room for the root table and one second table per code that outgrows it
// (at most 288 codes, each second table at most 2^(15 - root) entries).
constexpr size_t kLitTableSize = (size_t{1} << kLitRootBits) + 288 * (size_t{1} << (kMaxBits - kLitRootBits));
constexpr size_t kDistTableSize = (size_t{1} << kDistRootBits) + 32 * (size_t{1} << (kMaxBits - kDistRootBits));

struct HuffTable {
  uint32_t rootBits;
  const Code* codes;
};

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

uint32_t Reverse(uint32_t code, uint32_t bits) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < bits; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// Builds the decoding table for the canonical code of `lengths` (RFC 1951
// 3.2.2). False for an over-subscribed set, and for an incomplete one unless
// it is a single one-bit code (encoders write a lone distance code so); the
// patterns an incomplete set leaves unused decode as bad codes. The table
// is written in `store` (`capacity` entries).
bool BuildTable(HuffTable& t, Code* store, const uint8_t* lengths, uint32_t count, size_t capacity) {
  t.codes = store;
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
  uint32_t next[kMaxBits + 2] = {};
  for (uint32_t len = 1, code = 0; len <= kMaxBits; ++len) {
    code = (code + lengthCount[len - 1]) << 1;
    next[len] = code;
  }
  const uint32_t root = t.rootBits;
  const size_t rootSize = size_t{1} << root;
  std::fill(store, store + rootSize, Code{0, 0, 0});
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
  // code sharing its root pattern fits in it.
  for (uint32_t i = 0; i < used; ++i) {
    const uint32_t sym = sorted[i];
    const uint32_t len = lengths[sym];
    const uint32_t rev = Reverse(next[len]++, len);
    if (len <= root) {
      for (size_t k = rev; k < rootSize; k += size_t{1} << len)
        store[k] = Code{static_cast<uint16_t>(sym), static_cast<uint8_t>(len), 0};
      continue;
    }
    Code& link = store[rev & (rootSize - 1)];
    if (link.length == 0) {
      const uint32_t subBits = longest - root;
      if (free + (size_t{1} << subBits) > capacity) return false;
      link = Code{static_cast<uint16_t>(free), static_cast<uint8_t>(subBits), 1};
      std::fill(store + free, store + free + (size_t{1} << subBits), Code{0, 0, 0});
      free += size_t{1} << subBits;
    }
    Code* sub = store + link.symbol;
    const uint32_t subBits = link.length;
    for (size_t k = rev >> root; k < (size_t{1} << subBits); k += size_t{1} << (len - root)) {
      sub[k] = Code{static_cast<uint16_t>(sym), static_cast<uint8_t>(len), 0};
    }
  }
  return true;
}

// The tables of the fixed code, built once: an empty fixed block is 10
// bits, and building them for every block would cost microseconds for each
// 10 bits of a stream (or of a strip, as every strip starts its stream).
struct FixedTables {
  Code litStore[size_t{1} << kLitRootBits];  // no fixed code is longer than either root
  Code distStore[size_t{1} << kDistRootBits];
  HuffTable lit{kLitRootBits, nullptr};
  HuffTable dist{kDistRootBits, nullptr};
  FixedTables() {
    uint8_t lengths[288 + 32];
    std::memset(lengths, 8, 144);
    std::memset(lengths + 144, 9, 112);
    std::memset(lengths + 256, 7, 24);
    std::memset(lengths + 280, 8, 8);
    std::memset(lengths + 288, 5, 32);  // distance codes 30 and 31 exist but are bad
    BuildTable(lit, litStore, lengths, 288, std::size(litStore));
    BuildTable(dist, distStore, lengths + 288, 32, std::size(distStore));
  }
};

const FixedTables& Fixed() {
  static const FixedTables tables;
  return tables;
}

struct Inflater {
  Inflater(InflateSource& s, InflateOutput& o, uint8_t* w, Code* codes)
      : src(s),
        out(o),
        window(w),
        limit(o.limit),
        litStore(codes),
        distStore(codes + kLitTableSize),
        lensStore(codes + kLitTableSize + kDistTableSize) {}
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
  // The tables the block decodes with: the fixed ones, or those a dynamic
  // block built in the stores.
  HuffTable lit{kLitRootBits, nullptr};
  HuffTable dist{kDistRootBits, nullptr};
  HuffTable lens{kLenRootBits, nullptr};
  Code* const litStore;
  Code* const distStore;
  Code* const lensStore;

  // At least 56 bits in hand unless the source is dry. With 8 bytes in the
  // window they come in one load; the bits loaded above `count` are the
  // bytes that follow, which later loads put in the same places again.
  void Fill() {
    if (count > 56) return;
    if (src.end - src.cur >= 8) {
      const uint8_t* p = src.cur;
      const uint64_t v = uint64_t{p[0]} | uint64_t{p[1]} << 8 | uint64_t{p[2]} << 16 | uint64_t{p[3]} << 24 |
                         uint64_t{p[4]} << 32 | uint64_t{p[5]} << 40 | uint64_t{p[6]} << 48 | uint64_t{p[7]} << 56;
      bits |= v << count;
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
    const uint32_t v = static_cast<uint32_t>(bits & ((uint64_t{1} << n) - 1));
    bits >>= n;
    count -= n;
    return v;
  }
  // Fill() first. The next symbol, -1 at the end of the data, -2 for a bad code.
  int32_t Decode(const HuffTable& t) {
    Code e = t.codes[bits & ((uint64_t{1} << t.rootBits) - 1)];
    if (e.link) e = t.codes[e.symbol + ((bits >> t.rootBits) & ((uint64_t{1} << e.length) - 1))];
    if (e.length == 0) return count >= kMaxBits ? -2 : -1;
    if (e.length > count) return -1;
    bits >>= e.length;
    count -= e.length;
    return e.symbol;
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

// The symbols of one compressed block, with `lit` and `dist` built.
// The bulk of a block's symbols, with the state in locals: while the
// source has 8 bytes in hand for every refill (no code can run past the
// data) and the window and the limit have room for the longest match (no
// clamping, no move). 0 when the fast part is over, 1 at the end of the
// block, -1 for a bad code or distance.
int Inflater::FastCodes() {
  const size_t room = static_cast<size_t>(std::min<uint64_t>(kHistory + kChunk - pos, limit - produced));
  if (room <= kMaxMatch) return 0;
  uint8_t* const w = window;
  size_t p = pos;
  const size_t stop = pos + room - kMaxMatch;
  const uint64_t before = produced - pos;  // output that has left the window or came before it
  uint64_t b = bits;
  uint32_t n = count;
  const uint8_t* in = src.cur;
  const uint8_t* const inEnd = src.end;
  const Code* const litCodes = lit.codes;
  const Code* const distCodes = dist.codes;
  const uint64_t litMask = (uint64_t{1} << lit.rootBits) - 1;
  const uint64_t distMask = (uint64_t{1} << dist.rootBits) - 1;
  int result = 0;
  while (p < stop && inEnd - in >= 8) {
    if (n <= 56) {
      const uint64_t v = uint64_t{in[0]} | uint64_t{in[1]} << 8 | uint64_t{in[2]} << 16 | uint64_t{in[3]} << 24 |
                         uint64_t{in[4]} << 32 | uint64_t{in[5]} << 40 | uint64_t{in[6]} << 48 | uint64_t{in[7]} << 56;
      b |= v << n;
      in += (63 - n) >> 3;
      n |= 56;
    }
    Code e = litCodes[b & litMask];
    if (e.link) e = litCodes[e.symbol + ((b >> lit.rootBits) & ((uint64_t{1} << e.length) - 1))];
    if (e.length == 0) {
      result = -1;
      break;
    }
    b >>= e.length;
    n -= e.length;
    uint32_t sym = e.symbol;
    if (sym < 256) {
      w[p++] = static_cast<uint8_t>(sym);
      // At least 41 bits are left: a second literal needs no refill.
      e = litCodes[b & litMask];
      if (!e.link && e.length != 0 && e.symbol < 256) {
        b >>= e.length;
        n -= e.length;
        w[p++] = static_cast<uint8_t>(e.symbol);
      }
      continue;
    }
    if (sym == 256) {
      result = 1;
      break;
    }
    sym -= 257;
    if (sym >= 29) {
      result = -1;
      break;
    }
    // 56 bits in hand cover the length code, its extra bits, the distance
    // code and its extra bits (15 + 5 + 15 + 13).
    const uint32_t lenExtra = kLengthExtra[sym];
    const uint32_t length = kLengthBase[sym] + static_cast<uint32_t>(b & ((uint64_t{1} << lenExtra) - 1));
    b >>= lenExtra;
    n -= lenExtra;
    e = distCodes[b & distMask];
    if (e.link) e = distCodes[e.symbol + ((b >> dist.rootBits) & ((uint64_t{1} << e.length) - 1))];
    if (e.length == 0 || e.symbol >= 30) {
      result = -1;
      break;
    }
    b >>= e.length;
    n -= e.length;
    const uint32_t distExtra = kDistExtra[e.symbol];
    const uint32_t distance = kDistBase[e.symbol] + static_cast<uint32_t>(b & ((uint64_t{1} << distExtra) - 1));
    b >>= distExtra;
    n -= distExtra;
    if (distance > before + p) {
      result = -1;
      break;
    }
    uint8_t* to = w + p;
    const uint8_t* from = to - distance;
    if (distance >= 8) {
      for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];
    }
    p += length;
  }
  bits = b;
  count = n;
  src.cur = in;
  produced += p - pos;
  pos = p;
  return result;
}

InflateEnd Inflater::Codes() {
  for (;;) {
    if (produced == limit) return InflateEnd::kLimit;
    MakeRoom();
    if (const int fast = FastCodes()) return fast > 0 ? InflateEnd::kStreamEnd : InflateEnd::kBad;
    if (produced == limit) return InflateEnd::kLimit;
    MakeRoom();
    Fill();
    int32_t sym = Decode(lit);
    if (sym < 0) return sym == -1 ? InflateEnd::kDataEnd : InflateEnd::kBad;
    if (sym < 256) {
      window[pos++] = static_cast<uint8_t>(sym);
      ++produced;
      continue;
    }
    if (sym == 256) return InflateEnd::kStreamEnd;
    sym -= 257;
    if (sym >= 29) return InflateEnd::kBad;  // 286 and 287 take part in the fixed code only
    // A length with its extra bits, the distance code and its extra bits
    // take at most 5 + 15 + 13 bits: all in hand after one Fill.
    const int64_t lenExtra = Take(kLengthExtra[sym]);
    if (lenExtra < 0) return InflateEnd::kDataEnd;
    uint32_t length = kLengthBase[sym] + static_cast<uint32_t>(lenExtra);
    const int32_t dsym = Decode(dist);
    if (dsym < 0) return dsym == -1 ? InflateEnd::kDataEnd : InflateEnd::kBad;
    if (dsym >= 30) return InflateEnd::kBad;
    const int64_t distExtra = Take(kDistExtra[dsym]);
    if (distExtra < 0) return InflateEnd::kDataEnd;
    const uint32_t distance = kDistBase[dsym] + static_cast<uint32_t>(distExtra);
    if (distance > produced) return InflateEnd::kBad;  // before the start of the output
    length = static_cast<uint32_t>(std::min<uint64_t>(length, limit - produced));
    uint8_t* to = window + pos;
    const uint8_t* from = to - distance;
    if (distance >= 8) {
      // Eight bytes a step, up to 7 past the match into the window's slack
      // (overwritten by what follows).
      for (uint32_t i = 0; i < length; i += 8) std::memcpy(to + i, from + i, 8);
    } else {
      for (uint32_t i = 0; i < length; ++i) to[i] = from[i];  // the copy overlaps itself: a run
    }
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
  if (!BuildTable(lens, lensStore, lengths, 19, size_t{1} << kLenRootBits)) return InflateEnd::kBad;
  uint8_t all[286 + 30] = {};
  const uint32_t total = nlit + ndist;
  for (uint32_t i = 0; i < total;) {
    Fill();
    const int32_t sym = Decode(lens);
    if (sym < 0) return sym == -1 ? InflateEnd::kDataEnd : InflateEnd::kBad;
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
    std::memset(all + i, value, static_cast<size_t>(repeat));
    i += static_cast<uint32_t>(repeat);
  }
  if (all[256] == 0) return InflateEnd::kBad;  // the block could never end
  if (!BuildTable(lit, litStore, all, nlit, kLitTableSize)) return InflateEnd::kBad;
  if (!BuildTable(dist, distStore, all + nlit, ndist, kDistTableSize)) return InflateEnd::kBad;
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

}  // namespace

constexpr size_t kTableCodes = kLitTableSize + kDistTableSize + (size_t{1} << kLenRootBits);

InflateMemory::InflateMemory(uint64_t maxOutput) : maxOutput_(maxOutput) {
  // The window is no larger than the output can ever need.
  const size_t window = static_cast<size_t>(std::min<uint64_t>(maxOutput, kHistory + kChunk)) + kSlack;
  block_ = static_cast<uint8_t*>(AllocWorkBlock(kTableCodes * sizeof(Code) + window));
  if (!block_) Fail(IMG_NO_MEMORY);
}

InflateMemory::~InflateMemory() { FreeBlock(block_); }

InflateEnd Inflate(InflateSource& src, InflateOutput& out, InflateMemory& mem) {
  if (out.limit > mem.MaxOutput()) out.limit = mem.MaxOutput();
  Code* codes = reinterpret_cast<Code*>(mem.Block());
  Inflater f(src, out, mem.Block() + kTableCodes * sizeof(Code), codes);
  const InflateEnd e = f.Run();
  f.Flush();
  return e;
}

InflateEnd Inflate(InflateSource& src, InflateOutput& out) {
  InflateMemory mem(out.limit);
  return Inflate(src, out, mem);
}

}  // namespace img
