// TIFF image file directories (TIFF 6.0 section 2). Detection and the reader
// interpret a directory through the same tag table.
#include <algorithm>
#include <array>

#include "../core/cursor.h"
#include "../core/io.h"
#include "readers.h"

namespace img {

namespace {

constexpr size_t kIfdReadSize = 3072;  // at most 255 entries are seen

struct Entry {
  uint32_t tag, type, count;
  const uint8_t* value;  // the 4-byte value field
  bool be;
};

uint32_t ValueAsNumber(const Entry& e) {
  switch (e.type) {
    case 1: return e.value[0];                                  // BYTE
    case 3: return e.be ? Be16(e.value) : Le16(e.value);        // SHORT
    default: return e.be ? Be32(e.value) : Le32(e.value);       // LONG and others
  }
}
uint32_t ValueAsOffset(const Entry& e) { return e.be ? Be32(e.value) : Le32(e.value); }

using Handler = void (*)(TiffFields&, const Entry&);

void TagNewSubfile(TiffFields&, const Entry&) {}
void TagWidth(TiffFields& t, const Entry& e) { t.width = ValueAsNumber(e); }
void TagLength(TiffFields& t, const Entry& e) { t.height = ValueAsNumber(e); }
void TagBitsPerSample(TiffFields& t, const Entry& e) {
  t.bitsPerSampleCount = e.count;
  t.bitsPerSampleType = e.type;
  t.bitsPerSampleOffset = ValueAsOffset(e);
  t.bitsPerPixel = e.count == 1 ? ValueAsNumber(e) : 24;
}
void TagCompression(TiffFields& t, const Entry& e) {
  t.compression = ValueAsNumber(e);
  t.hasCompression = true;
}
void TagPhotometric(TiffFields& t, const Entry& e) { t.photometric = static_cast<int32_t>(ValueAsNumber(e)); }
void TagFillOrder(TiffFields& t, const Entry& e) { t.fillOrder = ValueAsNumber(e); }
void TagStripOffsets(TiffFields& t, const Entry& e) {
  t.hasStripOffsets = true;
  t.stripCount = e.count;
  t.stripType = e.type;
  t.stripValue = e.count == 1 ? ValueAsNumber(e) : ValueAsOffset(e);
}
void TagOrientation(TiffFields& t, const Entry& e) { t.orientation = ValueAsNumber(e); }
void TagSamplesPerPixel(TiffFields& t, const Entry& e) { t.samplesPerPixel = ValueAsNumber(e); }
void TagRowsPerStrip(TiffFields& t, const Entry& e) {
  t.rowsPerStrip = ValueAsNumber(e);
  t.hasRowsPerStrip = true;
}
void TagStripByteCounts(TiffFields& t, const Entry& e) {
  t.hasStripByteCounts = true;
  t.byteCountCount = e.count;
  t.byteCountType = e.type;
  t.byteCountValue = e.count == 1 ? ValueAsNumber(e) : ValueAsOffset(e);
}
void TagXResolution(TiffFields& t, const Entry& e) {
  t.xResOffset = ValueAsOffset(e);
  t.hasXRes = true;
}
void TagYResolution(TiffFields& t, const Entry& e) {
  t.yResOffset = ValueAsOffset(e);
  t.hasYRes = true;
}
void TagPlanar(TiffFields& t, const Entry& e) { t.planarConfig = ValueAsNumber(e); }
void TagT4Options(TiffFields& t, const Entry& e) { t.t4Options = ValueAsNumber(e); }
void TagT6Options(TiffFields& t, const Entry& e) { t.t6Options = ValueAsNumber(e); }
void TagResolutionUnit(TiffFields& t, const Entry& e) {
  t.resolutionUnit = ValueAsNumber(e);
  if (t.resolutionUnit != 0) t.resolutionUnitSet = true;
}
void TagPredictor(TiffFields& t, const Entry& e) { t.predictor = ValueAsNumber(e); }
void TagColorMap(TiffFields& t, const Entry& e) {
  t.colorMapOffset = ValueAsOffset(e);
  t.hasColorMap = true;
}
void TagTileByteCounts(TiffFields& t, const Entry&) { t.tiled = true; }
void TagTileWidth(TiffFields& t, const Entry& e) {
  t.tiled = true;
  t.tileWidth = ValueAsNumber(e);
}
void TagTileLength(TiffFields& t, const Entry& e) {
  t.tiled = true;
  t.tileLength = ValueAsNumber(e);
}
void TagTileOffsets(TiffFields& t, const Entry& e) {
  t.tiled = true;
  t.hasTileOffsets = true;
  t.tileCount = e.count;
  t.tileType = e.type;
  t.tileValue = e.count == 1 ? ValueAsNumber(e) : ValueAsOffset(e);
}

constexpr uint32_t kFirstTag = 254;
constexpr uint32_t kLastTag = 327;

// Indexed by tag - 254; tags without a handler are skipped.
constexpr std::array<Handler, kLastTag - kFirstTag + 1> MakeTagTable() {
  std::array<Handler, kLastTag - kFirstTag + 1> t{};
  t[254 - kFirstTag] = TagNewSubfile;
  t[256 - kFirstTag] = TagWidth;
  t[257 - kFirstTag] = TagLength;
  t[258 - kFirstTag] = TagBitsPerSample;
  t[259 - kFirstTag] = TagCompression;
  t[262 - kFirstTag] = TagPhotometric;
  t[266 - kFirstTag] = TagFillOrder;
  t[273 - kFirstTag] = TagStripOffsets;
  t[274 - kFirstTag] = TagOrientation;
  t[277 - kFirstTag] = TagSamplesPerPixel;
  t[278 - kFirstTag] = TagRowsPerStrip;
  t[279 - kFirstTag] = TagStripByteCounts;
  t[282 - kFirstTag] = TagXResolution;
  t[283 - kFirstTag] = TagYResolution;
  t[284 - kFirstTag] = TagPlanar;
  t[292 - kFirstTag] = TagT4Options;
  t[293 - kFirstTag] = TagT6Options;
  t[296 - kFirstTag] = TagResolutionUnit;
  t[317 - kFirstTag] = TagPredictor;
  t[320 - kFirstTag] = TagColorMap;
  t[322 - kFirstTag] = TagTileWidth;
  t[323 - kFirstTag] = TagTileLength;
  t[324 - kFirstTag] = TagTileOffsets;
  t[325 - kFirstTag] = TagTileByteCounts;
  return t;
}
constexpr auto kTagTable = MakeTagTable();

}  // namespace

uint32_t ParseTiffIfd(Ctx& c, uint32_t offset) {
  TiffFields& t = c.tiff;
  bool be = t.bigEndian;
  // Per-page defaults. NOTE: a directory without a Compression tag means no
  // compression (TIFF's default), not the value of the page parsed before.
  t = TiffFields{};
  t.bigEndian = be;

  uint8_t ifd[kIfdReadSize];
  size_t got = ReadAt(c, offset, ifd, sizeof ifd);
  Cursor cur(ifd, got, IMG_BAD_HEADER);
  uint32_t count = cur.U16(be);
  // Entries beyond what was read are not seen. A directory cut short by the
  // end of the file is marked: its page is refused, as libtiff and Pillow
  // refuse it, rather than shown without the tags it lost (a Predictor or a
  // colour map at the end).
  uint32_t seen = std::min<uint32_t>(count, static_cast<uint32_t>((got - 2) / 12));
  t.cutShort = seen < count && got < sizeof ifd;
  for (uint32_t i = 0; i < seen; ++i) {
    const uint8_t* p = cur.Bytes(12);
    Entry e{be ? Be16(p) : Le16(p), be ? Be16(p + 2) : Le16(p + 2), be ? Be32(p + 4) : Le32(p + 4), p + 8, be};
    if (e.tag >= kFirstTag && e.tag <= kLastTag) {
      Handler h = kTagTable[e.tag - kFirstTag];
      if (h) h(t, e);
    } else if (e.tag == 338) {
      t.extraSamples = e.count;
      t.associatedAlpha = e.count <= 2 && ValueAsNumber(e) == 1;
    }
  }
  if (seen == count && cur.Has(4)) {
    t.nextIfd = cur.U32(be);
  } else {
    t.nextIfd = 0;
  }
  if (!t.hasRowsPerStrip) t.rowsPerStrip = t.height;
  return t.nextIfd;
}

void ReadTiffResolution(Ctx& c) {
  const TiffFields& t = c.tiff;
  if (!t.resolutionUnitSet) return;
  auto rational = [&](bool has, uint32_t off) -> uint32_t {
    uint8_t b[8];
    if (!has || ReadAt(c, off, b, 8) != 8) return 0;
    uint32_t num = t.bigEndian ? Be32(b) : Le32(b);
    uint32_t den = t.bigEndian ? Be32(b + 4) : Le32(b + 4);
    if (!den) return 0;
    // Pages carry dots per inch, and the writers store them as such: a
    // resolution in centimetres taken as it stands would be saved back at
    // less than half its value (a 77 lines/cm fine fax as 77 dpi).
    if (t.resolutionUnit == 3) {
      const uint64_t dpi = (uint64_t{num} * 254 + uint64_t{den} * 50) / (uint64_t{den} * 100);
      return static_cast<uint32_t>(std::min<uint64_t>(dpi, UINT32_MAX));
    }
    return num / den;
  };
  c.page.XResolution = rational(t.hasXRes, t.xResOffset);
  c.page.YResolution = rational(t.hasYRes, t.yResOffset);
}

int32_t TiffFileTypeFor(uint32_t compression) {
  switch (compression) {
    case 1: return FT_TIFF_RAW;
    case 2: return FT_TIFF_MH;
    case 3: return FT_TIFF_G3;
    case 4: return FT_TIFF_G4;
    case 5: return FT_TIFF_LZW;
    // Korvel writes no Deflate TIFF: such a page reports the nearest lossless
    // type it does write, so that Save keeps it compressed without loss.
    case 8:
    case 32946: return FT_TIFF_LZW;
    case 32773: return FT_TIFF_PACKBITS;
    default: return -1;
  }
}

}  // namespace img
