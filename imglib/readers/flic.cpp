// FLIC animations (FLI and FLC): frame n is played from frame 1 into one
// 8-bit page, since every frame after the first only records changes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/memory.h"
#include "readers.h"

namespace img {

namespace {

constexpr size_t kFileHeader = 128;
constexpr size_t kFrameHeader = 16;
constexpr uint32_t kPrefixMagic = 0xF100;

// Chunk types (Autodesk Animator / Animator Pro).
enum : uint32_t {
  kDeltaFlc = 7,   // word-oriented line delta
  kColor256 = 4,   // palette, components 0..255
  kColor64 = 11,   // palette, components 0..63
  kDeltaFli = 12,  // byte-oriented line delta
  kBlack = 13,
  kByteRun = 15,
  kCopy = 16,
};

// The page being played into. Every write is clipped to the page: packets
// and lines that reach past it leave the rest of the page untouched.
// NOTE: a black-frame chunk is six bytes, so clearing the whole page for each
// would let a few kilobytes of frames cost minutes on a large page, and so
// would looking at every row for the ones written. The rows written since
// the last clear are flagged and listed, and only those are cleared: a clear
// costs no more than the writes before it (the page starts all black:
// zero-filled, colour 0).
struct FlicCanvas {
  uint8_t* bits;
  uint8_t* palette;
  uint32_t width, height, stride;
  uint8_t* written;    // one flag per row
  uint32_t* dirty;     // the flagged rows, room for every row
  uint32_t* dirtyCount;

  uint8_t* Row(uint32_t y) const { return bits + size_t{y} * stride; }
  void Mark(uint32_t y) const {
    if (!written[y]) written[y] = 1, dirty[(*dirtyCount)++] = y;
  }
  void Copy(uint32_t y, uint32_t x, const uint8_t* src, uint32_t n) const {
    if (y < height && x < width) std::memcpy(Row(y) + x, src, std::min(n, width - x)), Mark(y);
  }
  void Fill(uint32_t y, uint32_t x, uint8_t v, uint32_t n) const {
    if (y < height && x < width) std::memset(Row(y) + x, v, std::min(n, width - x)), Mark(y);
  }
  void Clear() const {
    for (uint32_t i = 0; i < *dirtyCount; ++i) std::memset(Row(dirty[i]), 0, width), written[dirty[i]] = 0;
    *dirtyCount = 0;
  }
};

void ApplyColours(const FlicCanvas& page, Cursor in, uint32_t shift) {
  uint32_t packets = in.U16LE();
  uint32_t at = 0;
  for (uint32_t i = 0; i < packets; ++i) {
    at += in.U8();
    uint32_t count = in.U8();
    if (count == 0) count = 256;
    const uint8_t* rgb = in.Bytes(size_t{count} * 3);
    for (uint32_t k = 0; k < count; ++k, ++at) {
      if (at >= 256) continue;
      uint8_t* e = page.palette + 3 * at;
      e[0] = static_cast<uint8_t>(rgb[3 * k + 2] << shift);
      e[1] = static_cast<uint8_t>(rgb[3 * k + 1] << shift);
      e[2] = static_cast<uint8_t>(rgb[3 * k] << shift);
    }
  }
}

// Byte-oriented delta: the first line, the line count, then per line packets
// of a column skip and a signed size (repeat the next byte when negative,
// copy otherwise).
void ApplyDeltaFli(const FlicCanvas& page, Cursor in) {
  uint32_t y = in.U16LE();
  uint32_t lines = in.U16LE();
  for (uint32_t i = 0; i < lines && y < page.height; ++i, ++y) {
    uint32_t packets = in.U8();
    uint32_t x = 0;
    for (uint32_t k = 0; k < packets; ++k) {
      x += in.U8();
      int32_t size = static_cast<int8_t>(in.U8());
      if (size >= 0) {  // a size of 0 copies nothing and has no data byte
        page.Copy(y, x, in.Bytes(static_cast<size_t>(size)), static_cast<uint32_t>(size));
        x += static_cast<uint32_t>(size);
      } else {
        page.Fill(y, x, in.U8(), static_cast<uint32_t>(-size));
        x += static_cast<uint32_t>(-size);
      }
    }
  }
}

// Word-oriented delta: per changed line, opcode words first (skip lines,
// or set the last pixel of the line), then packets of a column skip and a
// signed word count (repeat one word when negative, copy words otherwise).
void ApplyDeltaFlc(const FlicCanvas& page, Cursor in) {
  uint32_t lines = in.U16LE();
  uint32_t y = 0;
  for (uint32_t i = 0; i < lines && y < page.height; ++i, ++y) {
    uint32_t packets = 0;
    for (;;) {
      uint32_t w = in.U16LE();
      if ((w & 0xC000) == 0xC000) {
        y += 0x10000 - w;  // a negative count of lines to skip
        if (y >= page.height) return;
      } else if ((w & 0xC000) == 0x8000) {
        page.Fill(y, page.width - 1, static_cast<uint8_t>(w), 1);
      } else {
        packets = w;
        break;
      }
    }
    uint32_t x = 0;
    for (uint32_t k = 0; k < packets; ++k) {
      x += in.U8();
      int32_t count = static_cast<int8_t>(in.U8());
      if (count >= 0) {
        uint32_t n = 2 * static_cast<uint32_t>(count);
        page.Copy(y, x, in.Bytes(n), n);
        x += n;
      } else {
        const uint8_t* pair = in.Bytes(2);
        for (int32_t r = 0; r < -count; ++r, x += 2) page.Copy(y, x, pair, 2);
      }
    }
  }
}

// Every line: a packet count byte (not needed), then packets until the line
// is full; a packet that overshoots the line ends at the line end.
void ApplyByteRun(const FlicCanvas& page, Cursor in) {
  for (uint32_t y = 0; y < page.height; ++y) {
    in.U8();
    uint32_t x = 0;
    while (x < page.width) {
      int32_t size = static_cast<int8_t>(in.U8());
      if (size >= 0) {
        page.Fill(y, x, in.U8(), static_cast<uint32_t>(size));
        x += static_cast<uint32_t>(size);
      } else {
        page.Copy(y, x, in.Bytes(static_cast<size_t>(-size)), static_cast<uint32_t>(-size));
        x += static_cast<uint32_t>(-size);
      }
    }
  }
}

void ApplyCopy(const FlicCanvas& page, Cursor in) {
  for (uint32_t y = 0; y < page.height; ++y) page.Copy(y, 0, in.Bytes(page.width), page.width);
}

void ApplyFrame(const FlicCanvas& page, Cursor frame) {
  uint32_t chunks = frame.U16LEAt(6);
  frame.Seek(kFrameHeader);
  for (uint32_t i = 0; i < chunks; ++i) {
    uint32_t size = frame.U32LE();
    uint32_t type = frame.U16LE();
    if (size < 6 || size - 6 > frame.Remaining()) Fail(IMG_BAD_DATA);
    Cursor data = frame.Sub(size - 6);
    switch (type) {
      case kColor256: ApplyColours(page, data, 0); break;
      case kColor64: ApplyColours(page, data, 2); break;
      case kDeltaFli: ApplyDeltaFli(page, data); break;
      case kDeltaFlc: ApplyDeltaFlc(page, data); break;
      case kByteRun: ApplyByteRun(page, data); break;
      case kCopy: ApplyCopy(page, data); break;
      case kBlack: page.Clear(); break;
      default: break;  // postage stamps and others: the frame keeps what it has
    }
  }
}

// A frame in memory: in the I/O buffer when it fits, else in a block of
// its own.
class FrameData {
 public:
  explicit FrameData(Ctx& c) : c_(c) {}
  ~FrameData() { FreeBlock(block_); }
  FrameData(const FrameData&) = delete;
  FrameData& operator=(const FrameData&) = delete;

  Cursor Read(uint64_t at, size_t size) {
    uint8_t* dst = c_.io.start;
    if (size > kIoBufferSize) {
      if (size > capacity_) {
        FreeBlock(block_);
        block_ = static_cast<uint8_t*>(AllocBlock(size));
        capacity_ = block_ ? size : 0;
        if (!block_) Fail(IMG_NO_MEMORY);
      }
      dst = block_;
    }
    ReadExactAt(c_, at, dst, size, IMG_BAD_DATA);
    return Cursor(dst, size, IMG_BAD_DATA);
  }

 private:
  Ctx& c_;
  uint8_t* block_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace

void ReadFlic(Ctx& c) {
  OpenImageFile(c);
  uint8_t h[kFileHeader];
  ReadExactAt(c, 0, h, sizeof h, IMG_BAD_HEADER);
  uint32_t depth = Le16(h + 12);
  if (depth != 0 && depth != 8) Fail(IMG_BAD_HEADER);
  PageBitmap& p = c.page;
  p.Width = Le16(h + 8);
  p.Height = Le16(h + 10);
  p.BitsPerPixel = 8;
  AllocPalette(c);
  AllocPixels(c);
  std::vector<uint8_t> written(p.Height);
  std::vector<uint32_t> dirty(p.Height);
  uint32_t dirtyCount = 0;
  const FlicCanvas page{p.Bits,         PagePalette(p), p.Width,      p.Height, c.rowStride,
                        written.data(), dirty.data(),   &dirtyCount};

  uint64_t at = c.file.PageTable ? *static_cast<const uint32_t*>(c.file.PageTable) : kFileHeader;
  FrameData frame(c);
  for (int32_t n = 0; n < c.file.CurrentPage;) {
    uint8_t fh[kFrameHeader];
    ReadExactAt(c, at, fh, sizeof fh, IMG_BAD_DATA);
    uint64_t size = Le32(fh);
    if (size < kFrameHeader) Fail(IMG_BAD_DATA);
    // NOTE: Animator Pro may put a prefix chunk (settings, no pixels) before
    // the first frame; it is not a frame.
    if (Le16(fh + 4) != kPrefixMagic) {
      // A frame is read no further than the file goes; a chunk that runs
      // past what was read is bad data.
      size = std::min<uint64_t>(size, c.fileSize - at);
      ApplyFrame(page, frame.Read(at, static_cast<size_t>(size)));
      ++n;
    }
    at += size;
  }
}

}  // namespace img
