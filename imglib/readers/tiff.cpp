// TIFF reader (TIFF 6.0): one page, the IFD at PageTable[CurrentPage - 1], in
// either byte order. 1-bit pages become run lines (uncompressed, CCITT MH,
// T.4, T.6, PackBits, LZW, Deflate); 4 and 8-bit pages rows with a colour map or a
// grey ramp (16-bit grey too); RGB pages 24-bit rows. Strips or tiles, pixel
// by pixel or plane by plane.
#include <algorithm>
#include <cstring>
#include <memory>

#include "../core/cursor.h"
#include "../core/io.h"
#include "../core/lines.h"
#include "../core/memory.h"
#include "faxdecode.h"
#include "inflate.h"
#include "readers.h"
#include "tiff_strips.h"

namespace img {

namespace {

bool IsDeflate(uint32_t compression) { return compression == 8 || compression == 32946; }

constexpr uint32_t kPhotometricWhiteIsZero = 0;
constexpr uint32_t kPhotometricBlackIsZero = 1;
constexpr uint32_t kPhotometricRgb = 2;
constexpr uint32_t kPhotometricPalette = 3;
constexpr uint32_t kPhotometricSeparated = 5;  // CMYK

// What the page is, once the directory has been checked.
struct PageForm {
  uint32_t samples = 1;     // samples per pixel in the file
  uint32_t sampleBits = 1;  // bits of each sample in the file
  uint32_t depth = 1;       // bits per pixel of the page
  TiffChunks chunks;        // strips or tiles; offsets owned below
  Block<uint32_t> offsets;
  // Tiles and planes go through bands; strips of whole pixels straight into
  // the page.
  bool banded = false;
};

uint32_t Get16(const TiffFields& t, const uint8_t* p) { return t.bigEndian ? Be16(p) : Le16(p); }
uint32_t Get32(const TiffFields& t, const uint8_t* p) { return t.bigEndian ? Be32(p) : Le32(p); }

// Bits of each sample: one value for all, or a list (SHORTs, or LONGs as
// some writers store them, at an offset) whose values must agree.
uint32_t BitsPerSample(Ctx& c) {
  const TiffFields& t = c.tiff;
  if (t.bitsPerSampleCount <= 1) return t.bitsPerPixel;
  if (t.bitsPerSampleCount > 8) Fail(IMG_UNSUPPORTED_DEPTH);
  const size_t size = t.bitsPerSampleType == 4 ? 4 : 2;
  const size_t n = size_t{t.bitsPerSampleCount} * size;
  if (n <= 4) {
    // Two SHORTs (grey with alpha): the values lie in the entry itself.
    const uint32_t v = t.bitsPerSampleOffset;
    const uint32_t first = t.bigEndian ? v >> 16 : v & 0xFFFF, second = t.bigEndian ? v & 0xFFFF : v >> 16;
    if (first != second) Fail(IMG_UNSUPPORTED_DEPTH);
    return first;
  }
  uint8_t b[32];
  ReadExactAt(c, t.bitsPerSampleOffset, b, n, IMG_BAD_HEADER);
  auto sample = [&](size_t i) { return size == 4 ? Get32(t, b + 4 * i) : Get16(t, b + 2 * i); };
  const uint32_t first = sample(0);
  for (size_t i = 1; i < t.bitsPerSampleCount; ++i)
    if (sample(i) != first) Fail(IMG_UNSUPPORTED_DEPTH);
  return first;
}

// Pages the reader cannot show as they are meant are refused here, before
// any allocation.
void CheckForm(Ctx& c, PageForm& f) {
  const TiffFields& t = c.tiff;
  const int32_t ph = t.photometric;
  if (ph == static_cast<int32_t>(kPhotometricSeparated)) Fail(IMG_UNSUPPORTED_DEPTH);
  if (ph > static_cast<int32_t>(kPhotometricPalette)) Fail(IMG_UNSUPPORTED_COMPRESSION);  // YCbCr, CIE Lab, ...
  f.samples = t.samplesPerPixel;
  const uint32_t bits = BitsPerSample(c);
  // RGB and grey with one extra sample (alpha) are read with the extra
  // sample dropped; 2-bit samples (ImageMagick writes palettes of up to four
  // colours so) widen to a 4-bit page; 16-bit colour and grey samples keep
  // their high bytes (all of an 8-bit picture stored at 16 bits). The peers
  // differ on grey: libtiff's RGBA reading keeps the high byte, as it does
  // for colour; ImageMagick and GraphicsMagick round v / 257; Pillow 9 clips
  // values above 255 to white, which shows most 16-bit pictures white. The
  // high byte keeps grey and colour alike. 16-bit palettes stay refused.
  // Samples of 1, 2 and 4 bits with an alpha, or three of them for RGB,
  // load as the grey, palette or colour page they make (ImageMagick writes
  // them for -type TrueColor of a bilevel picture, and with -depth);
  // associated alpha is divided out of 8-bit samples and out of the high
  // bytes of 16-bit ones, never out of fewer bits.
  const bool rgb = f.samples == 3 || (f.samples == 4 && t.extraSamples >= 1);
  const bool grey = ph == static_cast<int32_t>(kPhotometricWhiteIsZero) || ph == static_cast<int32_t>(kPhotometricBlackIsZero);
  const bool palette = ph == static_cast<int32_t>(kPhotometricPalette);
  const bool fewBits = bits == 1 || bits == 2 || bits == 4;
  const bool associated = t.extraSamples >= 1 && t.associatedAlpha;
  // Without a Photometric tag 16-bit samples are grey, as 8-bit ones are;
  // a colour map would make them indices into 65536 colours.
  const bool grey16 = bits == 16 && (grey || (ph == -1 && !t.hasColorMap));
  f.sampleBits = bits;
  if (f.samples == 1 && (fewBits || bits == 8 || grey16) && ph != static_cast<int32_t>(kPhotometricRgb)) {
    f.depth = bits == 2 ? 4 : std::min<uint32_t>(bits, 8);
  } else if (f.samples == 2 && t.extraSamples >= 1 && (grey || palette) && (fewBits || bits == 8 || grey16) &&
             !(associated && (palette || fewBits))) {
    f.depth = bits == 2 ? 4 : std::min<uint32_t>(bits, 8);
  } else if (rgb && (fewBits || bits == 8 || bits == 16) && (ph == -1 || ph == static_cast<int32_t>(kPhotometricRgb)) &&
             !(associated && fewBits)) {
    f.depth = 24;
  } else {
    Fail(IMG_UNSUPPORTED_DEPTH);
  }
  const uint32_t comp = t.compression;
  if ((comp == 2 || comp == 3 || comp == 4) && (f.depth != 1 || f.samples != 1)) Fail(IMG_UNSUPPORTED_DEPTH);
  // libtiff refuses differencing of samples under 8 bits.
  if (f.samples != 1 && fewBits && t.predictor == 2 && (comp == 5 || IsDeflate(comp))) Fail(IMG_UNSUPPORTED_COMPRESSION);
  if (comp == 3 && (t.t4Options & 2)) Fail(IMG_UNSUPPORTED_COMPRESSION);  // T.4 uncompressed mode
  if (comp == 4 && (t.t6Options & 2)) Fail(IMG_UNSUPPORTED_COMPRESSION);
  if ((comp == 5 || IsDeflate(comp)) && t.predictor != 1 && t.predictor != 2) Fail(IMG_UNSUPPORTED_COMPRESSION);
}

// The strips or tiles and their offsets. Each needs its offset: the ones
// that are not there are not guessed.
void ReadChunkOffsets(Ctx& c, PageForm& f) {
  const TiffFields& t = c.tiff;
  const uint32_t width = c.page.Width, height = c.page.Height;
  TiffChunks& k = f.chunks;
  k.planes = f.samples > 1 && t.planarConfig == 2 ? f.samples : 1;
  uint32_t count, type, value;
  if (t.tiled) {
    if (!t.hasTileOffsets || t.tileWidth == 0 || t.tileLength == 0) Fail(IMG_BAD_HEADER);
    k.width = t.tileWidth;
    k.length = std::min(t.tileLength, height);
    k.across = static_cast<uint32_t>((uint64_t{width} + k.width - 1) / k.width);
    count = t.tileCount, type = t.tileType, value = t.tileValue;
  } else {
    if (!t.hasStripOffsets || t.rowsPerStrip == 0) Fail(IMG_BAD_HEADER);
    k.width = width;
    k.length = std::min(t.rowsPerStrip, height);
    count = t.stripCount, type = t.stripType, value = t.stripValue;
  }
  k.down = static_cast<uint32_t>((uint64_t{height} + k.length - 1) / k.length);
  f.banded = t.tiled || k.planes != 1;
  const uint64_t chunkRow = TiffChunkRowBytes(k, f.samples, f.sampleBits);
  if (f.banded) {
    // Tiles sit side by side in whole bytes (TIFF asks for widths of a
    // multiple of 16). What the padding of the edge tiles costs to decode
    // is held to a little more than the page's own data. A band is as wide
    // as its tiles: fax tiles 32760 pixels wide on a page one pixel wide
    // cost 4 KB a row, so that an 8 KB file of 65535 rows would take 268 MB.
    if (t.tiled && uint64_t{k.width} * (k.planes == 1 ? f.samples : 1) * f.sampleBits % 8 != 0) Fail(IMG_BAD_HEADER);
    // A fax tile is decoded as a 1-bit page of its own: its runs too hold at
    // most 32767 pixels. Refused here, so that a description refuses it too.
    const uint32_t comp = t.compression;
    if ((comp == 2 || comp == 3 || comp == 4) && k.width > kMaxOneBitWidth) Fail(IMG_BAD_HEADER);
    const uint64_t fileRow = (uint64_t{width} * f.samples * f.sampleBits + 7) / 8;
    const uint64_t paddedRow = chunkRow * k.across * k.planes;
    if (paddedRow * height > 2 * fileRow * height + (uint64_t{1} << 26)) Fail(IMG_NO_MEMORY);
  }
  // No more chunks than a page can have strips: each costs a decoder start,
  // and one that lies away from the one before a read of the I/O buffer.
  const uint64_t needed = uint64_t{k.across} * k.down * k.planes;
  if (count < needed || needed > kMaxHeight) Fail(IMG_BAD_HEADER);
  const size_t size = type == 3 ? 2 : 4;
  if (needed > 1 && ((type != 3 && type != 4) || value + needed * size > c.fileSize)) Fail(IMG_BAD_HEADER);
  f.offsets.reset(static_cast<uint32_t*>(AllocBlock(needed * 4)));
  if (!f.offsets) Fail(IMG_NO_MEMORY);
  uint32_t* off = f.offsets.get();
  k.offsets = off;
  if (needed == 1 && count == 1) {
    off[0] = value;
    return;
  }
  if (type != 3 && type != 4) Fail(IMG_BAD_HEADER);
  Block<uint8_t> raw(static_cast<uint8_t*>(AllocWorkBlock(needed * size)));
  if (!raw) Fail(IMG_NO_MEMORY);
  ReadExactAt(c, value, raw.get(), needed * size, IMG_BAD_HEADER);
  for (size_t i = 0; i < needed; ++i) off[i] = size == 2 ? Get16(t, raw.get() + 2 * i) : Get32(t, raw.get() + 4 * i);
}

// Colour maps hold 16-bit values; maps whose values all lie below 256 were
// written 8-bit by old writers, which libtiff accepts too. A map of nothing
// but 0x00FF is the 16-bit map of an all-black palette (our writer stores
// component x 256 + 255), not an all-white 8-bit one.
void ReadColorMap(Ctx& c, uint32_t entries, uint8_t* pal) {
  const TiffFields& t = c.tiff;
  const size_t n = size_t{entries} * 6;
  uint8_t map[6 * 256];
  ReadExactAt(c, t.colorMapOffset, map, n, IMG_BAD_HEADER);
  bool eightBit = true, allFF = true;
  for (size_t i = 0; i < 3 * size_t{entries}; ++i) {
    const uint32_t v = Get16(t, map + 2 * i);
    eightBit = eightBit && v < 256;
    allFF = allFF && v == 0xFF;
  }
  eightBit = eightBit && !allFF;
  auto value = [&](size_t i) {
    uint32_t v = Get16(t, map + 2 * i);
    return static_cast<uint8_t>(eightBit ? v : v >> 8);
  };
  for (uint32_t e = 0; e < entries; ++e) {
    pal[3 * e + 2] = value(e);                // red
    pal[3 * e + 1] = value(entries + e);      // green
    pal[3 * e] = value(2 * size_t{entries} + e);  // blue
  }
}

// The palette of a page of `bits`-bit samples (2, 4 or 8): the colour map,
// or else a grey ramp from black to white: the largest sample is white, so
// 4-bit levels step by 17 and 2-bit levels by 85, as TIFF defines grey.
void SetUpPalette(Ctx& c, uint32_t bits) {
  AllocPalette(c);
  uint8_t* pal = PagePalette(c.page);
  const int32_t ph = c.tiff.photometric;
  if (c.tiff.hasColorMap && (ph == -1 || ph == static_cast<int32_t>(kPhotometricPalette))) {
    ReadColorMap(c, 1u << bits, pal);
    return;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    uint8_t v = static_cast<uint8_t>(bits == 8 ? i : bits == 4 ? (i % 16) * 17 : (i % 4) * 85);
    pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = v;
  }
}

// A 1-bit palette page is read as the bilevel form its two colours match:
// the load's photometric correction then gives the right page.
void PaletteToBilevel(Ctx& c) {
  TiffFields& t = c.tiff;
  if (t.photometric != static_cast<int32_t>(kPhotometricPalette)) return;
  if (!t.hasColorMap) {
    t.photometric = kPhotometricBlackIsZero;
    return;
  }
  uint8_t pal[6];
  ReadColorMap(c, 2, pal);
  auto light = [&](int e) { return pal[3 * e] + pal[3 * e + 1] + pal[3 * e + 2]; };
  t.photometric = light(0) > light(1) ? kPhotometricWhiteIsZero : kPhotometricBlackIsZero;
}

void RawStrip(FaxSource& src, TiffRowSink& sink) {
  while (!sink.StripDone()) {
    const uint8_t* d;
    size_t n;
    if (!src.Next(d, n)) Fail(IMG_BAD_DATA);
    sink.Put(d, n);
  }
}

// The codes of at most 16 bytes, most codes of a photo's rows: each stores
// 16 bytes, the literal's or its repeated byte blended without a branch on
// which, and moves on by its own length. Only while the row has more than 16
// bytes left (a code never ends the row here, and no store passes its end)
// and 17 bytes are in hand; stops at the first longer code.
void ShortPackBitsCodes(const uint8_t*& src, const uint8_t* srcEnd, uint8_t*& dst, const uint8_t* dstEnd) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint8_t* p = src;
  uint8_t* o = dst;
  while (srcEnd - p > 16 && dstEnd - o > 16) {
    const uint32_t n = p[0];
    // Literals 0..15 map to 15..30, runs 241..255 to 0..14.
    if (((n + 15) & 0xFF) > 30) break;
    const uint64_t literal = n < 128 ? ~uint64_t{0} : 0;
    uint64_t lo, hi;
    std::memcpy(&lo, p + 1, 8);
    std::memcpy(&hi, p + 9, 8);
    const uint64_t fill = p[1] * kOnes;
    lo = (lo & literal) | (fill & ~literal);
    hi = (hi & literal) | (fill & ~literal);
    std::memcpy(o, &lo, 8);
    std::memcpy(o + 8, &hi, 8);
    const size_t length = literal ? n + 1 : 257 - n;
    o += length;
    p += literal ? length + 1 : 2;
  }
  src = p;
  dst = o;
}

// PackBits (TIFF 6.0 section 9): runs may continue from one row into the next.
void PackBitsStrip(FaxSource& src, TiffRowSink& sink) {
  const uint8_t* p = nullptr;
  const uint8_t* e = nullptr;
  auto more = [&] {
    size_t n;
    if (!src.Next(p, n)) Fail(IMG_BAD_DATA);
    e = p + n;
  };
  while (!sink.StripDone()) {
    ShortPackBitsCodes(p, e, sink.pos, sink.end);
    if (p == e) more();
    uint32_t n = *p++;
    // A code whose bytes are in hand and that ends before the row does goes
    // straight into the row; the others go through the sink, which finishes
    // the rows.
    const size_t rowLeft = static_cast<size_t>(sink.end - sink.pos);
    if (n < 128 && n + 17 < rowLeft && n + 17 <= static_cast<size_t>(e - p)) {
      // Longer literals (noise is all 128-byte ones) in 16-byte pieces, the
      // last one past the literal's end: those bytes lie in the row and the
      // codes after rewrite them.
      for (size_t k = 0; k <= n; k += 16) std::memcpy(sink.pos + k, p + k, 16);
      sink.pos += n + 1;
      p += n + 1;
      continue;
    }
    if (n < 128 && n + 1 < rowLeft && n + 1 <= static_cast<size_t>(e - p)) {
      std::memcpy(sink.pos, p, n + 1);
      sink.pos += n + 1;
      p += n + 1;
      continue;
    }
    if (n > 128 && 257 - n < rowLeft && p != e) {
      std::memset(sink.pos, *p++, 257 - n);
      sink.pos += 257 - n;
      continue;
    }
    if (n < 128) {
      size_t count = n + 1;
      while (count > 0 && !sink.StripDone()) {
        if (p == e) more();
        size_t k = std::min(count, static_cast<size_t>(e - p));
        sink.Put(p, k);
        p += k;
        count -= k;
      }
    } else if (n > 128) {
      if (p == e) more();
      sink.Repeat(*p++, 257 - n);
    }  // 128: no operation
  }
}

// Uncompressed strips and tiles must lie in the file whole (as far as the
// page's rows reach). Checked before the page is allocated, so that a large
// page claimed with little data fails at once.
void CheckRawChunksInFile(const Ctx& c, const PageForm& f) {
  const TiffChunks& k = f.chunks;
  const uint64_t rowBytes = TiffChunkRowBytes(k, f.samples, f.sampleBits);
  const uint32_t* off = k.offsets;
  for (uint32_t p = 0; p < k.planes; ++p) {
    for (uint32_t y = 0; y < k.down; ++y) {
      const uint32_t rows = std::min(k.length, c.page.Height - y * k.length);
      for (uint32_t x = 0; x < k.across; ++x, ++off)
        if (*off + rows * rowBytes > c.fileSize) Fail(IMG_BAD_DATA);
    }
  }
}

}  // namespace

void DecodeTiffChunk(Ctx& c, uint64_t offset, TiffRowSink& sink, InflateMemory* inflate) {
  switch (c.tiff.compression) {
    case 1: {
      FileFaxSource src(c, offset);
      RawStrip(src, sink);
      break;
    }
    case 5: DecodeLzwStrip(c, offset, sink); break;
    case 8:
    case 32946: DecodeDeflateStrip(c, offset, sink, *inflate); break;
    default: {
      FileFaxSource src(c, offset);
      PackBitsStrip(src, sink);
      break;
    }
  }
}

namespace {

void ReadStrips(Ctx& c, const PageForm& f) {
  const TiffFields& t = c.tiff;
  const uint32_t comp = t.compression;
  std::unique_ptr<FaxLines> lines;
  std::unique_ptr<TiffRowSink> sink;
  if (comp == 2 || comp == 3 || comp == 4) {
    lines = std::make_unique<FaxLines>(c.page.Width);
  } else {
    sink = std::make_unique<TiffRowSink>(c, f.samples, f.sampleBits, comp == 5 || IsDeflate(comp) ? t.predictor : 1);
  }
  std::unique_ptr<InflateMemory> inflate;
  const TiffChunks& k = f.chunks;
  if (IsDeflate(comp)) inflate = std::make_unique<InflateMemory>(uint64_t{k.length} * sink->FileRowBytes());
  uint32_t done = 0;
  for (uint32_t s = 0; s < k.down && done < c.page.Height; ++s) {
    const uint32_t rows = std::min(k.length, c.page.Height - done);
    const uint64_t offset = k.offsets[s];
    FileFaxSource src(c, offset);
    // One dispatch per strip. CCITT strips each start on a byte boundary with
    // a white reference line (TIFF 6.0 section 10), so a 2-D line never refers
    // to the last line of the strip before.
    switch (comp) {
      case 2: DecodeMhRows(c, src, rows); break;
      case 3: DecodeG3Rows(c, *lines, src, rows, (t.t4Options & 1) != 0); break;
      case 4: DecodeG4Rows(c, *lines, src, rows); break;
      default: sink->StartStrip(rows), DecodeTiffChunk(c, offset, *sink, inflate.get()); break;
    }
    done += rows;
    if (c.page.BitsPerPixel == 1 && LinesStored(c) == c.page.Height) break;  // a G3 page ended by its RTC
  }
  if (c.page.BitsPerPixel == 1 && LinesStored(c) != c.page.Height) Fail(IMG_BAD_DATA);
}

}  // namespace

void ReadTiff(Ctx& c) {
  OpenImageFile(c);
  uint8_t head[8];
  ReadExactAt(c, 0, head, 8, IMG_BAD_HEADER);
  if (head[0] == 'I' && head[1] == 'I') {
    c.tiff.bigEndian = false;
  } else if (head[0] == 'M' && head[1] == 'M') {
    c.tiff.bigEndian = true;
  } else {
    Fail(IMG_BAD_HEADER);
  }
  const auto* table = static_cast<const uint32_t*>(c.file.PageTable);
  if (!table) Fail(IMG_BAD_HEADER);
  ParseTiffIfd(c, table[c.file.CurrentPage - 1]);
  const TiffFields& t = c.tiff;
  if (t.cutShort) Fail(IMG_BAD_HEADER);

  // Every page carries its own type: pages of one file may differ.
  const int32_t type = TiffFileTypeFor(t.compression);
  if (type < 0) Fail(IMG_UNSUPPORTED_COMPRESSION);
  c.file.FileType = type;
  PageForm form;
  CheckForm(c, form);

  c.page.Width = t.width;
  c.page.Height = t.height;
  c.page.XResolution = c.page.YResolution = 0;
  ReadTiffResolution(c);
  ValidatePageSize(t.width, t.height, form.depth);
  ReadChunkOffsets(c, form);
  if (t.compression == 1) CheckRawChunksInFile(c, form);

  if (form.depth == 1) {
    PaletteToBilevel(c);
    StartOneBitPage(c, true);
  } else {
    c.page.BitsPerPixel = form.depth;
    if (form.depth != 24) SetUpPalette(c, std::min<uint32_t>(form.sampleBits, 8));
    AllocPixels(c);
  }
  // FillOrder 2 mirrors every byte of the strips, Deflate data too: libtiff
  // writes and reads it so.
  c.io.bitReverseOnRead = t.fillOrder == 2;
  c.io.bufferFilePos = kInvalidFilePos;  // the first strip is always read
  if (form.banded) {
    ReadTiffBands(c, form.chunks, form.samples, form.sampleBits,
                  t.compression == 5 || IsDeflate(t.compression) ? t.predictor : 1);
  } else {
    ReadStrips(c, form);
  }
  c.io.bitReverseOnRead = false;
  CloseFile(c);
}

}  // namespace img
