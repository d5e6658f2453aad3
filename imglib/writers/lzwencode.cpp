#include "lzwencode.h"

#include <cstring>

#include "../core/io.h"
#include "../core/memory.h"

namespace img {

namespace {
constexpr size_t kBlockBufferSize = 0x10000;
constexpr uint32_t kMaxWidth = 12;

inline uint32_t LoadWord(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
}  // namespace

LzwEncoder::LzwEncoder(Ctx& c, LzwForm form) : c_(c), form_(form) {
  keys_ = static_cast<int32_t*>(AllocBlock(sizeof(int32_t) * 2 * kLzwHashSlots));
  if (!keys_) Fail(IMG_NO_MEMORY);
  codes_ = keys_ + kLzwHashSlots;
  if (form == LzwForm::kGif) {
    blocks_ = static_cast<uint8_t*>(AllocBlock(kBlockBufferSize));
    if (!blocks_) {
      FreeBlock(keys_);
      Fail(IMG_NO_MEMORY);
    }
  }
}

LzwEncoder::~LzwEncoder() {
  FreeBlock(keys_);
  FreeBlock(blocks_);
}

void LzwEncoder::EmptyTable() { std::memset(keys_, 0xFF, sizeof(int32_t) * kLzwHashSlots); }

void LzwEncoder::Start(uint32_t initialWidth) {
  initialWidth_ = width_ = initialWidth;
  limit_ = (1u << width_) - 1;
  clear_ = 1u << (initialWidth - 1);
  next_ = clear_ + 2;
  tableLimit_ = form_ == LzwForm::kTiff ? 4095 : 4096;
  havePrefix_ = false;
  EmptyTable();
  std::memset(c_.io.start, 0, kIoBufferSize);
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
  std::memset(buf, 0, kIoBufferSize);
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

template <LzwForm kForm>
void LzwEncoder::Add(const uint8_t* bytes, size_t n) {
  if (n == 0) return;
  size_t i = 0;
  if (!havePrefix_) {
    prefix_ = bytes[0];
    havePrefix_ = true;
    i = 1;
  }
  // The hot state lives in locals: stores into the output bytes could
  // otherwise alias every member.
  int32_t* const keys = keys_;
  int32_t* const codes = codes_;
  uint8_t* const buf = c_.io.start;
  const size_t mark = c_.io.refillMark;
  const uint32_t tableLimit = tableLimit_;
  uint32_t prefix = prefix_, next = next_, width = width_, limit = limit_;
  size_t outPos = c_.outPos;
  uint32_t bitPos = c_.bitPos;

  auto put = [&](uint32_t code) {
    uint8_t* p = buf + outPos;
    if constexpr (kForm == LzwForm::kTiff) {
      uint32_t v = __builtin_bswap32(LoadWord(p));
      StoreWord(p, __builtin_bswap32(v | code << (32 - bitPos - width)));
    } else {
      StoreWord(p, LoadWord(p) | code << bitPos);
    }
    bitPos += width;
    outPos += bitPos >> 3;
    bitPos &= 7;
    if (outPos >= mark) {
      c_.outPos = outPos;
      c_.bitPos = bitPos;
      Flush(outPos);
      outPos = 0;
    }
  };

  for (; i < n; ++i) {
    const uint32_t k = bytes[i];
    const int32_t key = static_cast<int32_t>((k << 12) + prefix);
    int32_t h = static_cast<int32_t>((k << 4) ^ prefix);
    if (keys[h] == key) {
      prefix = static_cast<uint32_t>(codes[h]);
      continue;
    }
    if (keys[h] >= 0) {
      int32_t d = h == 0 ? 1 : kLzwHashSlots - h;
      bool found = false;
      for (;;) {
        h -= d;
        if (h < 0) h += kLzwHashSlots;
        if (keys[h] == key) {
          found = true;
          break;
        }
        // NOTE: a key of exactly 0 ends the probe like an empty slot, as in
        // compress; the table stays valid, only that string may be entered
        // twice.
        if (keys[h] <= 0) break;
      }
      if (found) {
        prefix = static_cast<uint32_t>(codes[h]);
        continue;
      }
    }
    put(prefix);
    // TIFF raises the width one code early (TIFF 6.0 section 13). The width
    // never goes past 12: the table is full by then and a Clear follows.
    if ((kForm == LzwForm::kTiff ? next >= limit : next > limit) && width < kMaxWidth) {
      ++width;
      limit = 2 * limit + 1;
    }
    prefix = k;
    if (next < tableLimit) {
      keys[h] = key;
      codes[h] = static_cast<int32_t>(next++);
    } else {
      // The table is full: the Clear goes out at the width of the code
      // before it, and the width returns to its start (the pending Clear of
      // compress).
      next = clear_ + 2;
      EmptyTable();
      put(clear_);
      width = initialWidth_;
      limit = (1u << width) - 1;
    }
  }
  prefix_ = prefix;
  next_ = next;
  width_ = width;
  limit_ = limit;
  c_.outPos = outPos;
  c_.bitPos = bitPos;
}

void LzwEncoder::AddBytes(const uint8_t* bytes, size_t n) {
  if (form_ == LzwForm::kTiff) {
    Add<LzwForm::kTiff>(bytes, n);
  } else {
    Add<LzwForm::kGif>(bytes, n);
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
