#include "lzwdecode.h"

#include <algorithm>
#include <cstring>

#include "../core/memory.h"

namespace img {

namespace {


inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Reads one code bit by bit, refilling as the bytes run out; for the last
// few bytes in hand. `base` + `bp` bits is the read position; a refill may
// replace the bytes in hand, so the position is rebased onto the byte that
// holds the next bit. False when the data ends first.
template <bool kTiff>
bool ReadCodeCarefully(LzwSource& s, const uint8_t*& base, uint64_t& bp, uint32_t width, uint32_t& code) {
  const uint8_t* p = base + (bp >> 3);
  uint32_t skip = static_cast<uint32_t>(bp & 7);  // bits of *p already taken
  uint32_t acc = 0, have = 0;
  while (have < width) {
    if (p == s.end) {
      s.cur = p;
      if (!s.refill || !s.refill(s)) return false;
      p = s.cur;
      continue;
    }
    const uint32_t take = std::min(8 - skip, width - have);
    const uint32_t mask = (1u << take) - 1;
    if constexpr (kTiff) {
      acc = acc << take | ((*p >> (8 - skip - take)) & mask);
    } else {
      acc |= ((*p >> skip) & mask) << have;
    }
    have += take;
    skip += take;
    if (skip == 8) {
      ++p;
      skip = 0;
    }
  }
  code = acc;
  base = p;
  bp = skip;
  return true;
}

// Copies n bytes in whole 16-byte steps, up to 15 more than asked (the
// window has the slack). The bytes that count must lie before `dst`, so
// that a step never reads what an earlier one wrote.
inline void CopyInSteps(uint8_t* dst, const uint8_t* s, uint32_t n) {
  for (uint32_t k = 0; k < n; k += 16) {
    uint8_t chunk[16];
    std::memcpy(chunk, s + k, 16);
    std::memcpy(dst + k, chunk, 16);
  }
}

// Hands decoded bytes to the rows, never more than they take. False once
// the rows are full.
bool Deliver(LzwRows& out, const uint8_t* p, size_t n) {
  if (n > out.remaining) n = static_cast<size_t>(out.remaining);
  while (n > 0) {
    if (out.takeRows && n >= out.rowBytes && static_cast<size_t>(out.end - out.pos) == out.rowBytes) {
      const size_t count = n / out.rowBytes, bytes = count * out.rowBytes;
      n -= bytes;
      out.remaining -= bytes;
      if (!out.takeRows(out, p, count)) {
        out.remaining = 0;
        return false;
      }
      p += bytes;
      continue;
    }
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

// Marks the length of an entry whose string has left the window, so that
// the one test for a short string in the window also excludes it.
constexpr uint16_t kLzwGoneLength = 0x8000;

template <bool kTiff>
LzwEnd Decode(LzwDecoder& d, LzwSource& src, LzwRows& out) {
  static_assert(sizeof(LzwTables::Entry) == 8);
  LzwTables& t = *d.t;
  LzwTables::Entry* const entry = t.entry;
  uint8_t* const win = d.window;
  // Output never needs more room than the rows take, so a small stream
  // never moves its window.
  const size_t windowEnd = kLzwRootArea + d.windowFill;
  // TIFF roots are always 8 bits: its Clear code is a constant.
  if (kTiff && d.clear != 256) return LzwEnd::kBadCode;
  const uint32_t clear = kTiff ? 256 : d.clear;
  const uint32_t initialWidth = d.rootBits + 1;
  // TIFF raises the width one code early (TIFF 6.0 section 13).
  constexpr uint32_t kEarly = kTiff ? 1 : 0;
  auto limitFor = [](uint32_t w) { return w < 12 ? (1u << w) - kEarly : 0xFFFFFFFFu; };
  uint32_t next, width, widthLimit;
  uint64_t pending;  // the entry the next code adds
  // Window offsets: the next string goes to `at`; bytes from `sent` on are
  // not yet in the rows.
  size_t at = kLzwRootArea, sent = kLzwRootArea;
  if (out.remaining == 0) return LzwEnd::kRowsDone;
  auto stopAt = [&] {
    return out.remaining < windowEnd - sent ? sent + static_cast<size_t>(out.remaining) : windowEnd;
  };
  size_t stop = stopAt();
  LzwEnd result;

  // The read position is `base` plus `bp` bits. Each code is taken from an
  // 8-byte load at that position while 8 bytes are in hand: no bits are
  // carried from one code to the next, so the loads of successive codes do
  // not wait for one another. Local copies: the byte stores below could
  // alias the source's members.
  const uint8_t* base = src.cur;
  uint64_t bp = 0;
  auto fastEndFor = [](const uint8_t* b, const uint8_t* e) {
    return e - b >= 8 ? static_cast<uint64_t>(e - b - 7) * 8 : 0;
  };
  uint64_t fastEnd = fastEndFor(base, src.end);
  auto readCode = [&](uint32_t& code) {
    if (bp < fastEnd) [[likely]] {
      const uint64_t v = Load64(base + (bp >> 3));
      if constexpr (kTiff) {
        code = static_cast<uint32_t>((__builtin_bswap64(v) << (bp & 7)) >> (64 - width));
      } else {
        code = static_cast<uint32_t>(v >> (bp & 7)) & ((1u << width) - 1);
      }
      bp += width;
      return true;
    }
    // Copies in and out: the loop's own position stays in registers.
    const uint8_t* b = base;
    uint64_t p = bp;
    uint32_t c;
    if (!ReadCodeCarefully<kTiff>(src, b, p, width, c)) return false;
    base = b;
    bp = p;
    code = c;
    fastEnd = fastEndFor(base, src.end);
    return true;
  };

  uint32_t code;
fresh:
  // At the start and after a Clear: the first code is a root and adds no
  // entry, so the loop below always has a previous string.
  next = clear + 2;
  width = initialWidth;
  widthLimit = limitFor(width);
  do {
    if (!readCode(code)) {
      result = LzwEnd::kDataEnd;
      goto done;
    }
  } while (code == clear);
  if (code >= clear) {
    result = code == clear + 1 ? LzwEnd::kEndCode : LzwEnd::kBadCode;
    goto done;
  }
  win[at] = static_cast<uint8_t>(code);
  pending = PackEntry(at, 2, code);
  at += 1;

  for (;;) {
    if (at >= stop) [[unlikely]] {
      // Hand the output to the rows; move the window when it is full.
      if (!Deliver(out, win + sent, at - sent)) {
        src.cur = base + (bp >> 3);
        return LzwEnd::kRowsDone;
      }
      sent = at;
      if (at >= windowEnd) {
        // The most recent output stays as history. An entry that leaves
        // it keeps its last byte for the walk.
        size_t keepFrom = at - kLzwWindowKeep;
        size_t shift = keepFrom - kLzwRootArea;
        for (uint32_t k = clear + 2; k < next; ++k) {
          LzwTables::Entry& e = entry[k];
          if (e.at == kLzwGone) continue;
          if (e.at >= keepFrom) {
            e.at = static_cast<uint32_t>(e.at - shift);
          } else {
            t.last[k] = win[e.at + e.length - 1];
            e.at = kLzwGone;
            e.length |= kLzwGoneLength;
          }
        }
        std::memmove(win + kLzwRootArea, win + keepFrom, kLzwWindowKeep);
        at -= shift;
        sent -= shift;
        pending -= shift;  // the previous string is recent: it stays
      }
      stop = stopAt();
    }
    if (!readCode(code)) {
      result = LzwEnd::kDataEnd;
      break;
    }
    uint32_t length;
    uint8_t* dst = win + at;
    // One test for the rare codes (Clear, End, not yet defined, bad); the
    // shape of this branch matters a great deal to the speed of the loop.
    if (__builtin_expect(code - clear < 2 || code >= next, 0)) {
      if (code == clear) goto fresh;
      if (code == clear + 1) {
        result = LzwEnd::kEndCode;
        break;
      }
      if (code > next) {
        result = LzwEnd::kBadCode;
        break;
      }
      // Not yet defined (KwKwK): the previous string and its own first
      // byte, which is this very code's entry (next is below the table
      // size here, as codes are).
      std::memcpy(&entry[next], &pending, 8);
      ++next;
      const uint8_t* s = win + static_cast<uint32_t>(pending);
      length = static_cast<uint16_t>(pending >> 32);
      // The string before ends where this one starts: the 16-byte steps
      // read only bytes before `dst` for the ones that count, as below.
      // (Runs of one byte, all white in a fax page, come this way.)
      CopyInSteps(dst, s, length - 1);
      dst[length - 1] = s[0];
    } else {
      const LzwTables::Entry e = entry[code];
      length = e.length;
      if (length <= 16) [[likely]] {
        // Earlier output: a defined string lies wholly before `at`, so one
        // 16-byte load and store copies a short one whatever the distance.
        uint8_t chunk[16];
        std::memcpy(chunk, win + e.at, 16);
        std::memcpy(dst, chunk, 16);
      } else if (!(length & kLzwGoneLength)) {
        // Whole 16-byte steps too: a defined string lies before `dst`.
        CopyInSteps(dst, win + e.at, length);
      } else {
        // Left the window: walked back from its last byte to the part of
        // it that is still in the window.
        length &= ~uint32_t{kLzwGoneLength};
        uint32_t k = code, i = length;
        while (entry[k].at == kLzwGone) {
          dst[--i] = t.last[k];
          k = entry[k].prefix;
        }
        std::memcpy(dst, win + entry[k].at, i);
      }
      // A full table adds nothing until a Clear comes (a deferred Clear is
      // valid GIF): the addition goes to the spare entry.
      std::memcpy(&entry[next], &pending, 8);
      if (next < kLzwTableSize) ++next;
    }
    if (next == widthLimit) widthLimit = limitFor(++width);
    pending = PackEntry(at, length + 1, code);
    at += length;
  }
done:
  src.cur = base + (bp >> 3);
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
  // Entries are written before they are read, and so is the window (a
  // string's wide copy may read bytes past it, which never count).
  d.t = static_cast<LzwTables*>(
      AllocWorkBlock(sizeof(LzwTables) + kLzwRootArea + d.windowFill + kLzwWindowSlack));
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
