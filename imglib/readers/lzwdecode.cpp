#include "lzwdecode.h"

#include <cstring>

#include "../core/memory.h"

namespace img {

namespace {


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

// Hands decoded bytes to the rows, never more than they take. False once
// the rows are full.
bool Deliver(LzwRows& out, const uint8_t* p, size_t n) {
  if (n > out.remaining) n = static_cast<size_t>(out.remaining);
  while (n > 0) {
    size_t k = static_cast<size_t>(out.end - out.pos);
    if (k > n) k = n;
    std::memcpy(out.pos, p, k);
    out.pos += k;
    p += k;
    n -= k;
    out.remaining -= k;
    if (out.pos == out.end && !out.rowDone(out)) {
      out.remaining = 0;
      return false;
    }
  }
  return out.remaining > 0;
}

// The entry a code adds: the previous string (where it was written, its
// length) and one more byte, packed as an Entry is laid out.
inline uint64_t PackEntry(size_t at, uint32_t length, uint32_t prefix) {
  return uint64_t{static_cast<uint32_t>(at)} | uint64_t{length} << 32 | uint64_t{prefix} << 48;
}

template <bool kTiff>
LzwEnd Decode(LzwDecoder& d, LzwSource& src, LzwRows& out) {
  static_assert(sizeof(LzwTables::Entry) == 8);
  LzwTables& t = *d.t;
  LzwTables::Entry* const entry = t.entry;
  uint8_t* const win = d.window;
  // Output never needs more room than the rows take, so a small stream
  // never moves its window.
  const size_t windowEnd = kLzwRootArea + d.windowFill;
  const uint32_t clear = d.clear;
  const uint32_t initialWidth = d.rootBits + 1;
  // TIFF raises the width one code early (TIFF 6.0 section 13).
  constexpr uint32_t kEarly = kTiff ? 1 : 0;
  auto limitFor = [](uint32_t w) { return w < 12 ? (1u << w) - kEarly : 0xFFFFFFFFu; };
  uint32_t next = clear + 2, width = initialWidth, widthLimit = limitFor(width);
  bool havePrev = false;
  uint64_t pending = 0;  // the entry the next code adds
  uint64_t bits = 0;
  uint32_t count = 0;
  // Window offsets: the next string goes to `at`; bytes from `sent` on are
  // not yet in the rows.
  size_t at = kLzwRootArea, sent = kLzwRootArea;
  if (out.remaining == 0) return LzwEnd::kRowsDone;
  auto stopAt = [&] {
    return out.remaining < windowEnd - sent ? sent + static_cast<size_t>(out.remaining) : windowEnd;
  };
  size_t stop = stopAt();
  LzwEnd result;
  // Local copies: the byte stores below could alias the source's members.
  const uint8_t* cur = src.cur;
  const uint8_t* end = src.end;

  for (;;) {
    // Topping up before every code keeps the refill off the branch
    // predictor's hands; near the end of the bytes in hand the careful path
    // takes over.
    if (end - cur >= 8) [[likely]] {
      uint64_t v = Load64(cur);
      if constexpr (kTiff) {
        bits |= __builtin_bswap64(v) >> count;
      } else {
        bits |= v << count;
      }
      cur += (63 - count) >> 3;
      count |= 56;
    } else if (count < width) {
      src.cur = cur;
      bool more = FillBits<kTiff>(src, bits, count, width);
      cur = src.cur;
      end = src.end;
      if (!more) {
        result = LzwEnd::kDataEnd;
        break;
      }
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

    uint32_t length;
    uint8_t* dst = win + at;
    // One test for the rare codes (Clear, End, not yet defined, bad); the
    // shape of this branch matters a great deal to the speed of the loop.
    if (__builtin_expect(code - clear < 2 || code >= next, 0)) {
      if (code == clear) {
        next = clear + 2;
        width = initialWidth;
        widthLimit = limitFor(width);
        havePrev = false;
        continue;
      }
      if (code == clear + 1) {
        result = LzwEnd::kEndCode;
        break;
      }
      if (code > next || !havePrev) {
        result = LzwEnd::kBadCode;
        break;
      }
      // Not yet defined (KwKwK): the previous string and its own first
      // byte, which is this very code's entry.
      std::memcpy(&entry[next], &pending, 8);
      if (++next == widthLimit) widthLimit = limitFor(++width);
      const uint8_t* s = win + static_cast<uint32_t>(pending);
      length = static_cast<uint16_t>(pending >> 32);
      std::memcpy(dst, s, length - 1);
      dst[length - 1] = s[0];
    } else {
      const LzwTables::Entry e = entry[code];
      length = e.length;
      if (e.at != kLzwGone) [[likely]] {
        // Earlier output: a defined string lies wholly before `at`, so one
        // 16-byte load and store copies a short one whatever the distance.
        const uint8_t* s = win + e.at;
        if (length <= 16) {
          uint8_t chunk[16];
          std::memcpy(chunk, s, 16);
          std::memcpy(dst, chunk, 16);
        } else {
          std::memcpy(dst, s, length);
        }
      } else {
        // Left the window: walked back from its last byte to the part of
        // it that is still in the window.
        uint32_t k = code, i = length;
        while (entry[k].at == kLzwGone) {
          dst[--i] = t.last[k];
          k = entry[k].prefix;
        }
        std::memcpy(dst, win + entry[k].at, i);
      }
      if (havePrev && next < kLzwTableSize) {
        // A full table adds nothing until a Clear comes (a deferred Clear is
        // valid GIF).
        std::memcpy(&entry[next], &pending, 8);
        if (++next == widthLimit) widthLimit = limitFor(++width);
      }
    }
    havePrev = true;
    pending = PackEntry(at, length + 1, code);
    at += length;
    if (at >= stop) [[unlikely]] {
      if (!Deliver(out, win + sent, at - sent)) {
        src.cur = cur;
        return LzwEnd::kRowsDone;
      }
      sent = at;
      if (at >= windowEnd) {
        // Move the window: the most recent output stays as history. An
        // entry that leaves it keeps its last byte for the walk.
        size_t keepFrom = at - kLzwWindowKeep;
        size_t shift = keepFrom - kLzwRootArea;
        for (uint32_t k = clear + 2; k < next; ++k) {
          uint32_t& p = entry[k].at;
          if (p == kLzwGone) continue;
          if (p >= keepFrom) {
            p = static_cast<uint32_t>(p - shift);
          } else {
            t.last[k] = win[p + entry[k].length - 1];
            p = kLzwGone;
          }
        }
        std::memmove(win + kLzwRootArea, win + keepFrom, kLzwWindowKeep);
        at -= shift;
        sent -= shift;
        pending -= shift;  // the previous string is recent: it stays
      }
      stop = stopAt();
    }
  }
  src.cur = cur;
  Deliver(out, win + sent, at - sent);
  return out.remaining == 0 ? LzwEnd::kRowsDone : result;
}

}  // namespace

void LzwStartDecoder(LzwDecoder& d, uint32_t rootBits, uint64_t maxOutput) {
  // Small streams get a small window, never smaller than the history a
  // move of the window keeps (should more output come than announced).
  constexpr size_t kLeast = kLzwWindowKeep + 16 * 1024;
  d.windowFill = maxOutput < kLzwWindowFill ? static_cast<size_t>(maxOutput) : kLzwWindowFill;
  if (d.windowFill < kLeast) d.windowFill = kLeast;
  d.t = static_cast<LzwTables*>(
      AllocBlock(sizeof(LzwTables) + kLzwRootArea + d.windowFill + kLzwWindowSlack));
  if (!d.t) Fail(IMG_NO_MEMORY);
  d.window = reinterpret_cast<uint8_t*>(d.t + 1);
  d.rootBits = rootBits;
  d.clear = 1u << rootBits;
  LzwTables& t = *d.t;
  for (uint32_t i = 0; i < d.clear; ++i) {
    t.entry[i] = {i, 1, 0xFFFF};
    t.last[i] = static_cast<uint8_t>(i);
    d.window[i] = static_cast<uint8_t>(i);
  }
}

LzwEnd LzwDecodeGif(LzwDecoder& d, LzwSource& src, LzwRows& out) { return Decode<false>(d, src, out); }
LzwEnd LzwDecodeTiff(LzwDecoder& d, LzwSource& src, LzwRows& out) { return Decode<true>(d, src, out); }

}  // namespace img
