#include "lzwdecode.h"

#include <cstring>

#include "../core/memory.h"

namespace img {

namespace {

constexpr uint32_t kNoCode = 0xFFFF;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Tops up the accumulator to at least `need` bits; false when the data ends
// first. GIF keeps the next bits at the bottom (least significant bit first),
// TIFF at the top (most significant bit first).
template <bool kTiff>
inline bool FillBits(LzwSource& s, uint64_t& bits, uint32_t& count, uint32_t need) {
  for (;;) {
    if (s.end - s.cur >= 8) {
      // Whole bytes up to 56..63 bits; the extra bits of the partly taken
      // byte are its real bits, so OR-ing them again on the next fill is
      // harmless.
      uint64_t v = Load64(s.cur);
      if constexpr (kTiff) {
        bits |= __builtin_bswap64(v) >> count;
      } else {
        bits |= v << count;
      }
      s.cur += (63 - count) >> 3;
      count |= 56;
      return true;
    }
    while (count <= 56 && s.cur < s.end) {
      uint64_t b = *s.cur++;
      if constexpr (kTiff) {
        bits |= b << (56 - count);
      } else {
        bits |= b << count;
      }
      count += 8;
    }
    if (count >= need) return true;
    if (!s.refill || !s.refill(s)) return false;
  }
}

template <bool kTiff>
LzwEnd Decode(LzwDecoder& d, LzwSource& src, LzwRows& out) {
  LzwTables& t = *d.t;
  const uint32_t clear = d.clear;
  const uint32_t initialWidth = d.rootBits + 1;
  // TIFF raises the width one code early (TIFF 6.0 section 13).
  constexpr uint32_t kEarly = kTiff ? 1 : 0;
  uint32_t next = d.next, width = d.width, prev = d.prev;
  uint64_t bits = d.bits;
  uint32_t count = d.bitCount;
  uint8_t* pos = out.pos;
  uint8_t* end = out.end;
  LzwEnd result;

  auto save = [&] {
    d.next = next;
    d.width = width;
    d.prev = prev;
    d.bits = bits;
    d.bitCount = count;
    out.pos = pos;
    out.end = end;
  };
  // A full row hands over to the caller; false when no row is left.
  auto rowDone = [&]() -> bool {
    out.pos = pos;
    out.end = end;
    bool more = out.rowDone(out);
    pos = out.pos;
    end = out.end;
    return more;
  };

  for (;;) {
    if (count < width && !FillBits<kTiff>(src, bits, count, width)) {
      result = LzwEnd::kDataEnd;
      break;
    }
    uint32_t code;
    if constexpr (kTiff) {
      code = static_cast<uint32_t>(bits >> (64 - width));
      bits <<= width;
    } else {
      code = static_cast<uint32_t>(bits) & ((1u << width) - 1);
      bits >>= width;
    }
    count -= width;

    if (code < clear) {
      // A root: the most frequent case in photographs.
      if (prev != kNoCode && next < kLzwTableSize) {
        t.prefix[next] = static_cast<uint16_t>(prev);
        t.last[next] = static_cast<uint8_t>(code);
        t.first[next] = t.first[prev];
        t.length[next] = static_cast<uint16_t>(t.length[prev] + 1);
        ++next;
        if (next + kEarly == (1u << width) && width < 12) ++width;
      }
      prev = code;
      *pos++ = static_cast<uint8_t>(code);
      if (pos == end && !rowDone()) {
        result = LzwEnd::kRowsDone;
        break;
      }
      continue;
    }
    if (code == clear) {
      next = clear + 2;
      width = initialWidth;
      prev = kNoCode;
      continue;
    }
    if (code == clear + 1) {
      result = LzwEnd::kEndCode;
      break;
    }
    if (code > next || (code == next && prev == kNoCode)) {
      result = LzwEnd::kBadCode;
      break;
    }
    if (prev != kNoCode && next < kLzwTableSize) {
      // The new entry is the previous string and the first byte of this one;
      // for a code not yet defined (KwKwK) that is the previous string's own
      // first byte, and the entry is this very code.
      t.prefix[next] = static_cast<uint16_t>(prev);
      t.last[next] = code == next ? t.first[prev] : t.first[code];
      t.first[next] = t.first[prev];
      t.length[next] = static_cast<uint16_t>(t.length[prev] + 1);
      ++next;
      if (next + kEarly == (1u << width) && width < 12) ++width;
    }
    prev = code;

    uint32_t len = t.length[code];
    if (len <= static_cast<size_t>(end - pos)) {
      // The string fits the row: written backwards straight into place.
      uint8_t* w = pos + len;
      uint32_t k = code;
      for (uint32_t i = len; i > 0; --i) {
        *--w = t.last[k];
        k = t.prefix[k];
      }
      pos += len;
      if (pos == end && !rowDone()) {
        result = LzwEnd::kRowsDone;
        break;
      }
      continue;
    }
    // The string runs over the end of the row: built on the stack first.
    uint8_t* sp = t.stack + kLzwStackSize;
    uint32_t k = code;
    for (uint32_t i = len; i > 0; --i) {
      *--sp = t.last[k];
      k = t.prefix[k];
    }
    bool full = false;
    while (len > 0) {
      size_t n = static_cast<size_t>(end - pos);
      if (n > len) n = len;
      std::memcpy(pos, sp, n);
      pos += n;
      sp += n;
      len -= static_cast<uint32_t>(n);
      if (pos == end && !rowDone()) {
        full = true;
        break;
      }
    }
    if (full) {
      result = LzwEnd::kRowsDone;
      break;
    }
  }
  save();
  return result;
}

}  // namespace

void LzwRestart(LzwDecoder& d) {
  d.next = d.clear + 2;
  d.width = d.rootBits + 1;
  d.prev = kNoCode;
  d.bits = 0;
  d.bitCount = 0;
}

void LzwStartDecoder(LzwDecoder& d, uint32_t rootBits) {
  d.t = static_cast<LzwTables*>(AllocBlock(sizeof(LzwTables)));
  if (!d.t) Fail(IMG_NO_MEMORY);
  d.rootBits = rootBits;
  d.clear = 1u << rootBits;
  d.eoi = d.clear + 1;
  LzwTables& t = *d.t;
  for (uint32_t i = 0; i < kLzwTableSize; ++i) t.prefix[i] = 0xFFFE;
  for (uint32_t i = 0; i < d.clear; ++i) {
    t.prefix[i] = 0xFFFF;
    t.last[i] = t.first[i] = static_cast<uint8_t>(i);
    t.length[i] = 1;
  }
  LzwRestart(d);
}

LzwEnd LzwDecodeGif(LzwDecoder& d, LzwSource& src, LzwRows& out) { return Decode<false>(d, src, out); }
LzwEnd LzwDecodeTiff(LzwDecoder& d, LzwSource& src, LzwRows& out) { return Decode<true>(d, src, out); }

}  // namespace img
