// GIF reader (GIF87a and GIF89a): the first image of the file becomes a 1, 4
// or 8-bit page.
#include <cstring>
#include <memory>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "../core/palette.h"
#include "lzwdecode.h"
#include "readers.h"

namespace img {

namespace {

constexpr size_t kDataBlockSize = 0x10000;
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;

template <typename T>
Block<T> NewBlock(size_t size) {
  Block<T> b(static_cast<T*>(AllocBlock(size)));
  if (!b) Fail(IMG_NO_MEMORY);
  return b;
}

// Interlaced rows come in four passes (GIF89a appendix E).
constexpr uint32_t kPassStart[4] = {0, 4, 2, 1};
constexpr uint32_t kPassStep[4] = {8, 8, 4, 2};

struct GifReader {
  Ctx& c;
  ByteStream in;

  // The colour table in effect, as read (red, green, blue).
  uint8_t table[768] = {};
  uint32_t tableEntries = 0;  // 0: the file has none
  bool interlaced = false;
  uint32_t minCodeSize = 0;

  // De-blocked LZW data: sub-block bytes without their length bytes.
  LzwSource src;
  Block<uint8_t> data;
  bool dataEnded = false;

  // Row output.
  LzwRows rows;
  Block<uint8_t> rowValues;  // one byte per pixel for 1 and 4-bit pages
  uint32_t y = 0, pass = 0, rowsDone = 0;
  TwoColourBits oneBit;  // 2-colour tables: what the table makes of the bits

  explicit GifReader(Ctx& ctx) : c(ctx), in(ctx, 0) {}

  uint8_t Byte() { return in.Byte(IMG_BAD_HEADER); }
  void ReadTable(uint32_t packed) {
    tableEntries = 2u << (packed & 7);
    in.ReadExact(table, 3 * tableEntries, IMG_BAD_HEADER);
  }
  void SkipSubBlocks() {
    for (uint32_t n; (n = Byte()) != 0;)
      if (in.Skip(n) != n) Fail(IMG_BAD_HEADER);
  }

  void ReadHeader();
  void SetUpPage();
  void Decode();
  void FinishOneBitPage();
};

void GifReader::ReadHeader() {
  uint8_t head[13];
  in.ReadExact(head, sizeof head, IMG_BAD_HEADER);
  if (std::memcmp(head, "GIF8", 4) != 0) Fail(IMG_BAD_HEADER);
  if (head[10] & 0x80) ReadTable(head[10]);
  for (;;) {
    uint8_t block = Byte();
    if (block == kImageSeparator) break;
    if (block != kExtensionIntroducer) Fail(IMG_BAD_HEADER);
    // Whatever the label (graphic control, comment, application, plain text
    // or one a later writer invented, such as gifsicle's name block), an
    // extension is a label and sub-blocks; none of them changes the first
    // image's pixels, so each is stepped over.
    Byte();
    SkipSubBlocks();
  }
  uint8_t desc[9];
  in.ReadExact(desc, sizeof desc, IMG_BAD_HEADER);
  c.page.Width = Le16(desc + 4);
  c.page.Height = Le16(desc + 6);
  interlaced = desc[8] & 0x40;
  // A local colour table replaces the global one for this image.
  if (desc[8] & 0x80) ReadTable(desc[8]);
  minCodeSize = Byte();
}

// Fills the data block with as many whole sub-blocks as fit; called when the
// decoder has used every byte in hand.
bool RefillGifData(LzwSource& s) {
  GifReader& r = *static_cast<GifReader*>(s.owner);
  uint8_t* block = r.data.get();
  size_t have = 0;
  while (!r.dataEnded && have + 255 <= kDataBlockSize) {
    int n = r.in.Next();
    if (n <= 0) {
      r.dataEnded = true;
      break;
    }
    size_t got = r.in.Read(block + have, static_cast<size_t>(n));
    have += got;
    if (got < static_cast<size_t>(n)) r.dataEnded = true;
  }
  s.cur = block;
  s.end = block + have;
  return have > 0;
}

inline uint8_t PackEight(const uint8_t* v) {
  uint64_t x;
  std::memcpy(&x, v, 8);
  // Gathers bit 0 of eight bytes, the first byte into the top bit.
  return static_cast<uint8_t>(((x & 0x0101010101010101ull) * 0x8040201008040201ull) >> 56);
}

bool GifRowDone(LzwRows& out) {
  GifReader& r = *static_cast<GifReader*>(out.owner);
  Ctx& c = r.c;
  const uint32_t width = c.page.Width, height = c.page.Height;
  const uint8_t* v = r.rowValues.get();
  if (c.page.BitsPerPixel == 1) {
    const TwoColourBits bits = r.oneBit;
    uint32_t x = 0, b = 0;
    for (; x + 8 <= width; x += 8) c.lineBuffer[b++] = bits(PackEight(v + x));
    if (x < width) {
      uint8_t last = 0;
      for (uint32_t i = 0; x + i < width; ++i) last |= static_cast<uint8_t>((v[x + i] & 1) << (7 - i));
      c.lineBuffer[b] = bits(last);
    }
    c.lineIndex = height - 1 - r.y;
    AppendPackedLine(c);
  } else if (c.page.BitsPerPixel == 4) {
    uint8_t* row = c.page.Bits + size_t{r.y} * c.rowStride;
    uint32_t x = 0;
    for (; x + 2 <= width; x += 2) *row++ = static_cast<uint8_t>(v[x] << 4 | (v[x + 1] & 0x0F));
    if (x < width) *row = static_cast<uint8_t>(v[x] << 4);
  }
  if (++r.rowsDone == height) return false;
  if (r.interlaced) {
    r.y += kPassStep[r.pass];
    while (r.y >= height) {
      ++r.pass;  // rowsDone < height guarantees a later pass has a row
      r.y = kPassStart[r.pass];
    }
  } else {
    ++r.y;
  }
  if (c.page.BitsPerPixel == 8) {
    out.pos = c.page.Bits + size_t{r.y} * c.rowStride;
    out.end = out.pos + width;
  } else {
    out.pos = r.rowValues.get();
    out.end = out.pos + width;
  }
  return true;
}

void GifReader::SetUpPage() {
  uint32_t entries = tableEntries ? tableEntries : 256;
  uint32_t bpp = entries == 2 ? 1 : entries <= 16 ? 4 : 8;
  ValidatePageSize(c.page.Width, c.page.Height, bpp);
  if (bpp == 1) {
    // The lighter colour is white; one colour twice fills the page with it.
    oneBit = BitsForTwoColours(table, table + 3);
    StartOneBitPage(c, true);
    return;
  }
  c.page.BitsPerPixel = bpp;
  AllocPalette(c);
  uint8_t* pal = PagePalette(c.page);
  if (tableEntries) {
    SwapRedBlue(table, entries, pal);
  } else {
    // NOTE: a file without any colour table is shown as grey levels.
    FillGreyRamp(pal, entries);
  }
  AllocPixels(c);
}

void GifReader::Decode() {
  if (minCodeSize < 2 || minCodeSize > 8) Fail(IMG_BAD_DATA);
  LzwDecoder d;
  LzwStartDecoder(d, minCodeSize, uint64_t{c.page.Width} * c.page.Height);
  Block<LzwTables> tables(d.t);
  data = NewBlock<uint8_t>(kDataBlockSize + 8);
  src.refill = RefillGifData;
  src.owner = this;
  rows.rowDone = GifRowDone;
  rows.owner = this;
  if (c.page.BitsPerPixel == 8) {
    rows.pos = c.page.Bits;
  } else {
    rowValues = NewBlock<uint8_t>(c.page.Width + 8);
    rows.pos = rowValues.get();
  }
  rows.end = rows.pos + c.page.Width;
  rows.remaining = uint64_t{c.page.Width} * c.page.Height;
  // NOTE: whatever ends the data early (no EndOfInformation, a bad code)
  // keeps the rows decoded so far, as viewers show a partly received image;
  // the remaining pixels stay colour 0.
  LzwDecodeGif(d, src, rows);
}

// Lines never decoded become white lines of their own, so that later
// operations may change any line without touching another.
void GifReader::FinishOneBitPage() {
  if (LinesStored(c) == c.page.Height) return;
  uint8_t** lines = PageLines(c.page);
  std::memset(c.lineBuffer, 0xFF, sizeof c.lineBuffer);
  for (uint32_t i = 0; i < c.page.Height; ++i) {
    if (lines[i]) continue;
    c.lineIndex = i;
    AppendPackedLine(c);
  }
}

}  // namespace

void ReadGif(Ctx& c) {
  OpenImageFile(c);
  GifReader r(c);
  r.ReadHeader();
  r.SetUpPage();
  r.Decode();
  if (c.page.BitsPerPixel == 1) r.FinishOneBitPage();
}

}  // namespace img
