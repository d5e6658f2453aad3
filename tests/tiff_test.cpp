// The TIFF reader on files built byte by byte (tag forms, leniencies and
// refusals) and the exact layout of the TIFF writers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/memory.h"
#include "testkit.h"
#include "writers/tiff.h"

namespace {

enum : uint16_t { kByte = 1, kShort = 3, kLong = 4, kRational = 5 };
constexpr uint32_t kData = 0xFFFFFFF0;  // a value replaced by the strip data's offset

struct Tag {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint32_t> values;  // values, or one offset (kData)
};
struct Page {
  std::vector<Tag> tags;
  std::vector<uint8_t> data;
};

// Lays out the pages: header, then per page its data, its out-of-line values
// and its IFD. Values of more than four bytes go out of line.
std::vector<uint8_t> BuildTiff(const std::vector<Page>& pages, bool be = false) {
  std::vector<uint8_t> f;
  auto put16 = [&](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (b.size() < at + 2) b.resize(at + 2);
    b[at] = static_cast<uint8_t>(be ? v >> 8 : v);
    b[at + 1] = static_cast<uint8_t>(be ? v : v >> 8);
  };
  auto put32 = [&](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at + (be ? 2 : 0), v & 0xFFFF);
    put16(b, at + (be ? 0 : 2), v >> 16);
  };
  f = {static_cast<uint8_t>(be ? 'M' : 'I'), static_cast<uint8_t>(be ? 'M' : 'I')};
  put16(f, 2, 42);
  put32(f, 4, 0);
  size_t linkAt = 4;
  for (const Page& p : pages) {
    size_t dataAt = f.size();
    f.insert(f.end(), p.data.begin(), p.data.end());
    std::vector<size_t> valueAt;
    for (const Tag& t : p.tags) {
      size_t unit = t.type == kShort ? 2 : t.type == kByte ? 1 : 4;  // a RATIONAL is two LONGs
      if (t.values.size() * unit <= 4 || t.values.size() == 1) {
        valueAt.push_back(0);
        continue;
      }
      if (f.size() % 2) f.push_back(0);
      valueAt.push_back(f.size());
      for (uint32_t v : t.values) {
        size_t at = f.size();
        if (unit == 2) put16(f, at, v);
        if (unit == 4) put32(f, at, v);
        if (unit == 1) f.push_back(static_cast<uint8_t>(v));
      }
    }
    if (f.size() % 2) f.push_back(0);
    size_t ifd = f.size();
    put32(f, linkAt, static_cast<uint32_t>(ifd));
    put16(f, ifd, static_cast<uint32_t>(p.tags.size()));
    for (size_t i = 0; i < p.tags.size(); ++i) {
      const Tag& t = p.tags[i];
      size_t e = ifd + 2 + 12 * i;
      put16(f, e, t.tag);
      put16(f, e + 2, t.type);
      put32(f, e + 4, t.count);
      if (valueAt[i]) {
        put32(f, e + 8, static_cast<uint32_t>(valueAt[i]));
      } else if (t.values.size() == 1 && (t.values[0] == kData || t.type == kLong)) {
        put32(f, e + 8, t.values[0] == kData ? static_cast<uint32_t>(dataAt) : t.values[0]);
      } else {
        put32(f, e + 8, 0);
        for (size_t k = 0; k < t.values.size(); ++k) {
          if (t.type == kShort) put16(f, e + 8 + 2 * k, t.values[k]);
          if (t.type == kByte) f[e + 8 + k] = static_cast<uint8_t>(t.values[k]);
        }
      }
    }
    linkAt = ifd + 2 + 12 * p.tags.size();
    put32(f, linkAt, 0);
  }
  return f;
}

// An uncompressed 1-bit page of w x h, every row `row`.
Page BilevelPage(uint32_t w, uint32_t h, std::vector<uint8_t> row, std::vector<Tag> extra = {}) {
  Page p;
  for (uint32_t y = 0; y < h; ++y) p.data.insert(p.data.end(), row.begin(), row.end());
  p.tags = {{256, kShort, 1, {w}}, {257, kShort, 1, {h}}, {258, kShort, 1, {1}}, {273, kLong, 1, {kData}}};
  for (const Tag& t : extra) {
    bool replaced = false;
    for (Tag& have : p.tags)
      if (have.tag == t.tag) have = t, replaced = true;
    if (!replaced) p.tags.push_back(t);
  }
  std::sort(p.tags.begin(), p.tags.end(), [](const Tag& a, const Tag& b) { return a.tag < b.tag; });
  return p;
}

ImgResult LoadBytes(const std::vector<uint8_t>& bytes, PageBitmap& page, int pageNo = 1, FileInfo* info = nullptr) {
  return kt::Load(kt::WriteTemp("case.tif", bytes), page, pageNo, info);
}

// The first row of a loaded page as text, '#' for black.
std::string FirstRow(const PageBitmap& page) {
  kt::Rgb rgb = kt::PageToRgb(page);
  std::string s;
  for (uint32_t x = 0; x < rgb.width; ++x) s += rgb.at(x, 0)[0] ? '.' : '#';
  return s;
}

TEST(TiffRead, TagFormsAndDefaults) {
  PageBitmap page{};
  // No Compression tag: none. No RowsPerStrip: one strip. No Photometric: 1 = white.
  ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({BilevelPage(8, 3, {0x0F})}), page));
  EXPECT_EQ("####....", FirstRow(page));
  EXPECT_EQ(3u, page.Height);
  ImgFreePage(&page);
  // Big-endian, ImageWidth as LONG, one StripOffsets value as SHORT,
  // Photometric 0 (white is zero).
  Page be = BilevelPage(12, 2, {0x0F, 0x30}, {{256, kLong, 1, {12}}, {262, kShort, 1, {0}}, {273, kShort, 1, {8}}});
  ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({be}, true), page));
  EXPECT_EQ(12u, page.Width);
  EXPECT_EQ("....####..##", FirstRow(page));
  ImgFreePage(&page);
  // FillOrder 2: bytes stored least significant bit first.
  ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({BilevelPage(8, 1, {0x0F}, {{266, kShort, 1, {2}}})}), page));
  EXPECT_EQ("....####", FirstRow(page));
  ImgFreePage(&page);
}

TEST(TiffRead, Resolutions) {
  PageBitmap page{};
  // Centimetres become dots per inch, rounded; inches and "no unit" are
  // taken as they stand, by integer division.
  struct Case {
    uint32_t unit, xNum, xDen, yNum, yDen, x, y;
  } cases[] = {
      {3, 80, 1, 90, 2, 203, 114},      // 203.2 and 114.3
      {3, 7717, 100, 7717, 100, 196, 196},  // a fine fax
      {3, 0xFFFFFFFF, 1, 1, 0, 0xFFFFFFFF, 0},  // held at the largest value; a zero denominator stays 0
      {2, 204, 1, 393, 2, 204, 196},
      {1, 80, 1, 90, 2, 80, 45},
  };
  for (const Case& k : cases) {
    Page p = BilevelPage(8, 1, {0xFF}, {{282, kRational, 1, {k.xNum, k.xDen}}, {283, kRational, 1, {k.yNum, k.yDen}},
                                        {296, kShort, 1, {k.unit}}});
    ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({p}), page)) << k.unit << " " << k.xNum;
    EXPECT_EQ(k.x, page.XResolution) << k.unit << " " << k.xNum;
    EXPECT_EQ(k.y, page.YResolution) << k.unit << " " << k.yNum;
    ImgFreePage(&page);
  }
  // A resolution without ResolutionUnit is not taken: the defaults apply.
  Page noUnit = BilevelPage(8, 1, {0xFF}, {{282, kRational, 1, {300, 1}}});
  ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({noUnit}), page));
  EXPECT_EQ(200u, page.XResolution);
  ImgFreePage(&page);
}

// Each page of a file has its own compression; a page without a Compression
// tag is uncompressed even after a G4 page.
TEST(TiffRead, PagesWithDifferentCompressions) {
  // G4 of one 8-pixel line "####...." : H, white 0, black 4, then V0.
  // 001 00110101 011 1 -> 0010 0110 1010 1110 (then EOFB, not needed)
  Page g4 = BilevelPage(8, 1, {}, {{259, kShort, 1, {4}}});
  g4.data = {0x26, 0xAE, 0x00};
  Page plain = BilevelPage(8, 1, {0x0F});
  PageBitmap page{};
  FileInfo info{};
  std::vector<uint8_t> f = BuildTiff({plain, g4, plain});
  ASSERT_EQ(IMG_OK, LoadBytes(f, page, 2, &info));
  EXPECT_EQ(FT_TIFF_G4, info.FileType);
  EXPECT_EQ(3, info.PageCount);
  EXPECT_EQ("####....", FirstRow(page));
  ImgFreePage(&page);
  f = BuildTiff({g4, plain});
  ASSERT_EQ(IMG_OK, LoadBytes(f, page, 2, &info));
  EXPECT_EQ(FT_TIFF_RAW, info.FileType);
  EXPECT_EQ("####....", FirstRow(page));
  ImgFreePage(&page);
}

TEST(TiffRead, GreyRampAndPackBits) {
  PageBitmap page{};
  // 4-bit grey without a colour map: levels 0, 17, ... 255, so that 15 is
  // white; MinIsWhite turns the same ramp round.
  const struct {
    uint16_t photometric;
    uint8_t want[4];
  } kGrey[] = {{1, {0, 17, 238, 255}}, {0, {255, 238, 17, 0}}};
  for (const auto& g : kGrey) {
    Page grey = BilevelPage(4, 1, {0x01, 0xEF}, {{258, kShort, 1, {4}}, {262, kShort, 1, {g.photometric}}});
    ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({grey}), page));
    kt::Rgb rgb = kt::PageToRgb(page);
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(g.want[x], rgb.at(x, 0)[0]) << "photometric " << g.photometric << " x " << x;
    ImgFreePage(&page);
  }
  // PackBits: 128 is no operation; runs go on into the next row.
  Page pb = BilevelPage(16, 2, {}, {{259, kShort, 1, {32773}}});
  pb.data = {0x80, 0xFE, 0x0F, 0x00, 0xF0};  // nop, 3 x 0F, literal F0
  ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({pb}), page));
  kt::Rgb rgb = kt::PageToRgb(page);
  EXPECT_EQ("####....####....", FirstRow(page));
  EXPECT_EQ(0, rgb.at(0, 1)[0]) << "row 2 starts with the end of the run";
  EXPECT_EQ(255, rgb.at(8, 1)[0]);
  EXPECT_EQ(0, rgb.at(12, 1)[0]);
  ImgFreePage(&page);
}

// A page of two equal rows of sub-byte or multi-sample pixels and the RGB
// each pixel must show.
struct SampleCase {
  const char* what;
  std::vector<uint8_t> row;
  std::vector<Tag> tags;
  std::vector<std::vector<uint8_t>> want;  // RGB of each pixel
};

// A colour map of four entries: reds, greens, blues of entries 0-3.
const std::vector<uint32_t> kFourColourMap = {0x0000, 0xFFFF, 0x80FF, 0x10FF, 0x00FF, 0xFFFF,
                                              0x40FF, 0x20FF, 0x00FF, 0xFFFF, 0xC0FF, 0x30FF};

// A page of two equal rows, in both byte orders, shows `want` (the RGB of
// each pixel) in both rows.
void ExpectTwoEqualRows(const std::vector<uint8_t>& row, const std::vector<Tag>& tags,
                        const std::vector<std::vector<uint8_t>>& want) {
  const uint32_t w = static_cast<uint32_t>(want.size());
  for (bool be : {false, true}) {
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({BilevelPage(w, 2, row, tags)}, be), page));
    kt::Rgb rgb = kt::PageToRgb(page);
    ASSERT_EQ(w, rgb.width);
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < w; ++x)
        EXPECT_EQ(want[x], std::vector<uint8_t>(rgb.at(x, y), rgb.at(x, y) + 3)) << x << "," << y << (be ? " MM" : " II");
    ImgFreePage(&page);
  }
}

// 2-bit samples (ImageMagick's palettes of up to four colours, and its 2-bit
// grey) widen to 4-bit pages; grey with an alpha sample loads as grey, the
// alpha dropped or, when associated, divided out.
TEST(TiffRead, TwoBitSamplesAndGreyWithAlpha) {
  const std::vector<uint32_t>& map = kFourColourMap;
  const SampleCase cases[] = {
      {"2-bit palette", {0x1B, 0x40}, {{258, kShort, 1, {2}}, {262, kShort, 1, {3}}, {320, kShort, 12, map}},
       {{0, 0, 0}, {255, 255, 255}, {128, 64, 192}, {16, 32, 48}, {255, 255, 255}}},
      {"2-bit grey", {0x1B, 0x40}, {{258, kShort, 1, {2}}, {262, kShort, 1, {1}}},
       {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}, {85, 85, 85}}},
      {"2-bit grey, 0 is white", {0x1B, 0x40}, {{258, kShort, 1, {2}}, {262, kShort, 1, {0}}},
       {{255, 255, 255}, {170, 170, 170}, {85, 85, 85}, {0, 0, 0}, {170, 170, 170}}},
      {"grey and alpha", {10, 0, 200, 128, 255, 255},
       {{258, kShort, 2, {8, 8}}, {262, kShort, 1, {1}}, {277, kShort, 1, {2}}, {338, kShort, 1, {2}}},
       {{10, 10, 10}, {200, 200, 200}, {255, 255, 255}}},
      {"grey and associated alpha", {0, 0, 100, 128, 255, 255},
       {{258, kShort, 2, {8, 8}}, {262, kShort, 1, {1}}, {277, kShort, 1, {2}}, {338, kShort, 1, {1}}},
       {{0, 0, 0}, {199, 199, 199}, {255, 255, 255}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ExpectTwoEqualRows(k.row, k.tags, k.want);
  }
}

// Pixels of several samples under 8 bits (ImageMagick's -type TrueColor of a
// bilevel picture, and its grey or palette with alpha at -depth 1, 2, 4):
// colour samples widen to 8 bits, grey levels and palette indices keep their
// own depth, the alpha is dropped.
TEST(TiffRead, SeveralSamplesUnderEightBits) {
  const std::vector<uint32_t>& map4 = kFourColourMap;
  std::vector<uint32_t> map256(768);
  for (uint32_t i = 0; i < 256; ++i) map256[i] = i << 8, map256[256 + i] = (255 - i) << 8, map256[512 + i] = 0x8000;
  const Tag alpha = {338, kShort, 1, {2}};
  const SampleCase cases[] = {
      {"1-bit RGB", {0xAF, 0x80}, {{258, kShort, 3, {1, 1, 1}}, {262, kShort, 1, {2}}, {277, kShort, 1, {3}}},
       {{255, 0, 255}, {0, 255, 255}, {255, 255, 255}}},
      {"2-bit RGBA", {0xD8, 0x2F}, {{258, kShort, 4, {2, 2, 2, 2}}, {262, kShort, 1, {2}}, {277, kShort, 1, {4}}, alpha},
       {{255, 85, 170}, {0, 170, 255}}},
      {"4-bit RGB", {0xF8, 0x10, 0x7E}, {{258, kShort, 3, {4, 4, 4}}, {262, kShort, 1, {2}}, {277, kShort, 1, {3}}},
       {{255, 136, 17}, {0, 119, 238}}},
      {"1-bit grey and alpha", {0x9C}, {{258, kShort, 2, {1, 1}}, {262, kShort, 1, {1}}, {277, kShort, 1, {2}}, alpha},
       {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}, {0, 0, 0}}},
      {"4-bit grey and alpha", {0xF0, 0x3F}, {{258, kShort, 2, {4, 4}}, {262, kShort, 1, {1}}, {277, kShort, 1, {2}}, alpha},
       {{255, 255, 255}, {51, 51, 51}}},
      {"2-bit palette and alpha", {0xB4, 0xF0},
       {{258, kShort, 2, {2, 2}}, {262, kShort, 1, {3}}, {277, kShort, 1, {2}}, {320, kShort, 12, map4}, alpha},
       {{128, 64, 192}, {255, 255, 255}, {16, 32, 48}}},
      {"8-bit palette and alpha", {5, 255, 200, 0},
       {{258, kShort, 2, {8, 8}}, {262, kShort, 1, {3}}, {277, kShort, 1, {2}}, {320, kShort, 768, map256}, alpha},
       {{5, 250, 128}, {200, 55, 128}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ExpectTwoEqualRows(k.row, k.tags, k.want);
  }
}

// 16-bit colour samples keep their high bytes, in either byte order, the
// alpha of RGBA dropped.
TEST(TiffRead, SixteenBitColourKeepsTheHighBytes) {
  const std::vector<uint32_t> samples = {0x12AB, 0xFF00, 0x00FF, 0x8001, 0x7FFF, 0xFEFE};  // two RGB pixels
  const std::vector<std::vector<uint8_t>> want = {{0x12, 0xFF, 0x00}, {0x80, 0x7F, 0xFE}};
  for (uint32_t spp : {3u, 4u}) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::to_string(spp) + (be ? " samples, MM" : " samples, II"));
      std::vector<uint8_t> row;
      for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t v = samples[i];
        row.push_back(static_cast<uint8_t>(be ? v >> 8 : v));
        row.push_back(static_cast<uint8_t>(be ? v : v >> 8));
        if (spp == 4 && i % 3 == 2) row.insert(row.end(), {0x5A, 0x5A});  // alpha
      }
      std::vector<Tag> tags = {{258, kShort, spp, std::vector<uint32_t>(spp, 16)}, {262, kShort, 1, {2}},
                               {277, kShort, 1, {spp}}};
      if (spp == 4) tags.push_back({338, kShort, 1, {2}});
      PageBitmap page{};
      ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({BilevelPage(2, 2, row, tags)}, be), page));
      EXPECT_EQ(24u, page.BitsPerPixel);
      kt::Rgb rgb = kt::PageToRgb(page);
      for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 2; ++x) EXPECT_EQ(want[x], std::vector<uint8_t>(rgb.at(x, y), rgb.at(x, y) + 3));
      ImgFreePage(&page);
    }
  }
}

// Strips for the byte-oriented compressions, hand-built so that the 16-bit
// fixtures need no encoder: PackBits literals, LZW of single-byte codes only
// (9 bits each: a Clear every 200 codes keeps the table short of 10-bit
// codes), zlib with one stored block.
std::vector<uint8_t> PackBitsLiterals(const std::vector<uint8_t>& d) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < d.size(); i += 128) {
    const size_t n = std::min<size_t>(128, d.size() - i);
    out.push_back(static_cast<uint8_t>(n - 1));
    out.insert(out.end(), d.begin() + static_cast<std::ptrdiff_t>(i), d.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  return out;
}
std::vector<uint8_t> LiteralLzw(const std::vector<uint8_t>& d) {
  std::vector<uint8_t> out;
  uint32_t acc = 0, bits = 0;
  auto put = [&](uint32_t code) {
    acc = (acc << 9 | code) & 0xFFFFu;
    for (bits += 9; bits >= 8; bits -= 8) out.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
  };
  for (size_t i = 0; i < d.size(); ++i) {
    if (i % 200 == 0) put(256);  // Clear
    put(d[i]);
  }
  if (d.empty()) put(256);
  put(257);  // EndOfInformation
  if (bits) out.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  return out;
}
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& d) {
  const uint32_t n = static_cast<uint32_t>(d.size());
  std::vector<uint8_t> out = {0x78, 0x01, 0x01, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                              static_cast<uint8_t>(~n), static_cast<uint8_t>(~n >> 8)};
  out.insert(out.end(), d.begin(), d.end());
  uint32_t a = 1, b = 0;
  for (uint8_t v : d) a = (a + v) % 65521, b = (b + a) % 65521;
  const uint32_t adler = b << 16 | a;
  for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<uint8_t>(adler >> shift));
  return out;
}

// How a 16-bit fixture's strips are stored: compression, predictor, rows per strip.
struct Storage {
  uint32_t compression, predictor, rowsPerStrip;
};

// A page of 16-bit samples: `first` is row 0, each later row the one before
// turned left by one pixel, so that rows and strips cannot be mixed up
// unseen. The strips start right after the 8-byte header.
Page Sixteen(uint32_t spp, const std::vector<uint32_t>& first, uint32_t height, std::vector<Tag> tags, const Storage& s,
             bool be) {
  const uint32_t w = static_cast<uint32_t>(first.size() / spp);
  auto rowBytes = [&](uint32_t y) {
    std::vector<uint32_t> v(first.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = first[(i + size_t{y} * spp) % first.size()];
    std::vector<uint8_t> out;
    for (size_t i = 0; i < v.size(); ++i) {
      const uint32_t d = s.predictor == 2 && i >= spp ? (v[i] - v[i - spp]) & 0xFFFF : v[i];
      out.insert(out.end(), {static_cast<uint8_t>(be ? d >> 8 : d), static_cast<uint8_t>(be ? d : d >> 8)});
    }
    return out;
  };
  Page p;
  std::vector<uint32_t> offsets;
  for (uint32_t y0 = 0; y0 < height; y0 += s.rowsPerStrip) {
    std::vector<uint8_t> raw;
    for (uint32_t y = y0; y < std::min(height, y0 + s.rowsPerStrip); ++y) kt::Append(raw, rowBytes(y));
    offsets.push_back(static_cast<uint32_t>(8 + p.data.size()));
    kt::Append(p.data, s.compression == 32773 ? PackBitsLiterals(raw)
                       : s.compression == 5   ? LiteralLzw(raw)
                       : s.compression == 8   ? StoredZlib(raw)
                                              : raw);
  }
  tags.insert(tags.end(), {{258, kShort, spp, std::vector<uint32_t>(spp, 16)},
                           {259, kShort, 1, {s.compression}},
                           {273, kLong, static_cast<uint32_t>(offsets.size()), offsets},
                           {277, kShort, 1, {spp}},
                           {278, kShort, 1, {s.rowsPerStrip}},
                           {317, kShort, 1, {s.predictor}}});
  std::vector<uint8_t> data = std::move(p.data);
  p = BilevelPage(w, height, {}, tags);
  p.data = std::move(data);
  return p;
}

const Storage kSixteenBitStorages[] = {{1, 1, 3},     {1, 1, 2}, {32773, 1, 3}, {32773, 1, 1}, {5, 1, 3},
                                       {5, 2, 2},     {5, 2, 1}, {8, 1, 3},     {8, 2, 3},     {8, 2, 2}};

// 16-bit grey keeps the high byte of each sample, as libtiff's RGBA reading
// shows it, in either byte order, every byte-oriented compression, with
// differencing of whole 16-bit samples (0xFFFF then 0x0001 differs by 2 with
// a borrow that bytewise undoing would lose) and in strips; MinIsWhite turns
// the ramp round as at 8 bits; a second sample is dropped as at 8 bits,
// an associated alpha divided out of the high bytes.
TEST(TiffRead, SixteenBitGreyKeepsTheHighBytes) {
  const std::vector<uint32_t> grey = {0x12AB, 0x00FF, 0xFF00, 0x8001, 0x7FFF, 0xFFFF, 0x0001};
  const std::vector<uint8_t> high = {0x12, 0x00, 0xFF, 0x80, 0x7F, 0xFF, 0x00};
  const std::vector<uint8_t> inverted = {0xED, 0xFF, 0x00, 0x7F, 0x80, 0x00, 0xFF};
  // Grey and a second sample: the greys above, among seconds of every kind.
  const std::vector<uint32_t> greyAnd = {0x12AB, 0x0000, 0x00FF, 0xFFFF, 0xFF00, 0x8000, 0x8001,
                                         0x00FF, 0x7FFF, 0x1234, 0xFFFF, 0xFFFF, 0x0001, 0xFF00};
  const std::vector<uint32_t> premultiplied = {0x0000, 0x0000, 0x6400, 0x8000, 0xFFFF, 0xFFFF, 0x12AB,
                                               0xFF00, 0x9000, 0x8000, 0x4000, 0x4080, 0x3F00, 0x8000};
  const Tag minIsWhite = {262, kShort, 1, {0}}, minIsBlack = {262, kShort, 1, {1}};
  const struct {
    const char* what;
    uint32_t spp;
    const std::vector<uint32_t>& samples;
    std::vector<Tag> tags;
    const std::vector<uint8_t>& want;
  } cases[] = {
      {"BlackIsZero", 1, grey, {minIsBlack}, high},
      {"WhiteIsZero", 1, grey, {minIsWhite}, inverted},
      {"no Photometric", 1, grey, {}, high},
      {"alpha", 2, greyAnd, {minIsBlack, {338, kShort, 1, {2}}}, high},
      {"WhiteIsZero, alpha", 2, greyAnd, {minIsWhite, {338, kShort, 1, {2}}}, inverted},
      {"unspecified extra sample", 2, greyAnd, {minIsBlack, {338, kShort, 1, {0}}}, high},
      {"associated alpha", 2, premultiplied, {minIsBlack, {338, kShort, 1, {1}}}, {0, 199, 255, 18, 255, 255, 125}},
  };
  constexpr uint32_t kHeight = 3;
  for (const auto& k : cases) {
    for (const Storage& s : kSixteenBitStorages) {
      for (bool be : {false, true}) {
        SCOPED_TRACE(std::string(k.what) + ", compression " + std::to_string(s.compression) + ", predictor " +
                     std::to_string(s.predictor) + ", " + std::to_string(s.rowsPerStrip) + " rows a strip" +
                     (be ? ", MM" : ", II"));
        PageBitmap page{};
        ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({Sixteen(k.spp, k.samples, kHeight, k.tags, s, be)}, be), page));
        EXPECT_EQ(8u, page.BitsPerPixel);
        kt::Rgb rgb = kt::PageToRgb(page);
        const uint32_t w = static_cast<uint32_t>(k.want.size());
        ASSERT_EQ(w, rgb.width);
        ASSERT_EQ(kHeight, rgb.height);
        for (uint32_t y = 0; y < kHeight; ++y) {
          for (uint32_t x = 0; x < w; ++x) {
            const uint8_t v = k.want[(x + y) % w];
            EXPECT_EQ(std::vector<uint8_t>(3, v), std::vector<uint8_t>(rgb.at(x, y), rgb.at(x, y) + 3)) << x << "," << y;
          }
        }
        ImgFreePage(&page);
      }
    }
  }
}

// The file of page `p` (strips placed as Sixteen places them) with its
// strips after the directory, so that cutting the file cuts the last strip.
std::vector<uint8_t> StripsLast(Page p, bool be, uint32_t* lastStrip) {
  std::vector<uint8_t> data = std::move(p.data);
  p.data.clear();
  const uint32_t shift = static_cast<uint32_t>(BuildTiff({p}, be).size() - 8);
  for (Tag& t : p.tags)
    if (t.tag == 273)
      for (uint32_t& v : t.values) v += shift, *lastStrip = v;
  std::vector<uint8_t> f = BuildTiff({p}, be);
  kt::Append(f, data);
  return f;
}

// 16-bit strips that end early, by a byte (half a sample) or within their
// second half, in every byte-oriented compression, end with -3, as does a
// page of one pixel whose strip holds one byte; the same files whole load.
TEST(TiffRead, SixteenBitGreyStripsCutShort) {
  const std::vector<uint32_t> grey = {0x12AB, 0x00FF, 0xFF00, 0x8001, 0x7FFF, 0x0102};
  const struct {
    Storage storage;
    uint32_t spp;
    bool half;  // else one byte short
  } cases[] = {
      {{1, 1, 4}, 1, false},     {{1, 1, 1}, 2, false}, {{32773, 1, 4}, 1, false}, {{32773, 1, 1}, 2, false},
      {{32773, 1, 3}, 2, true},  {{1, 1, 3}, 1, true},  {{5, 2, 4}, 1, true},      {{5, 1, 1}, 2, true},
      {{8, 2, 4}, 1, true},      {{8, 1, 1}, 2, true},
  };
  for (const auto& k : cases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE("compression " + std::to_string(k.storage.compression) + ", " + std::to_string(k.storage.rowsPerStrip) +
                   " rows a strip, " + std::to_string(k.spp) + " samples, " + (k.half ? "half" : "one byte short") +
                   (be ? ", MM" : ", II"));
      std::vector<Tag> tags = {{262, kShort, 1, {1}}};
      if (k.spp == 2) tags.push_back({338, kShort, 1, {2}});
      uint32_t last = 0;
      std::vector<uint8_t> file = StripsLast(Sixteen(k.spp, grey, 4, tags, k.storage, be), be, &last);
      PageBitmap page{};
      ASSERT_EQ(IMG_OK, LoadBytes(file, page));
      ImgFreePage(&page);
      file.resize(k.half ? last + (file.size() - last) / 2 : file.size() - 1);
      EXPECT_EQ(IMG_BAD_DATA, LoadBytes(file, page));
    }
  }
  uint32_t last = 0;
  std::vector<uint8_t> one = StripsLast(Sixteen(1, {0x8000}, 1, {{262, kShort, 1, {1}}}, {1, 1, 1}, false), false, &last);
  one.resize(one.size() - 1);
  PageBitmap page{};
  EXPECT_EQ(IMG_BAD_DATA, LoadBytes(one, page));
}

// Some writers store the BitsPerSample list as LONGs; the list lies out of
// line for two samples as well as for three.
TEST(TiffRead, BitsPerSampleListOfLongs) {
  struct Case {
    const char* what;
    uint32_t samples;
    std::vector<uint32_t> bits;
    std::vector<uint8_t> row;  // two pixels
    ImgResult result;
    std::vector<uint8_t> second;  // the second pixel as red, green, blue
  };
  const Case cases[] = {
      {"RGB", 3, {8, 8, 8}, {1, 2, 3, 0x40, 0x80, 0xC0}, IMG_OK, {0x40, 0x80, 0xC0}},
      {"grey and alpha", 2, {8, 8}, {0x10, 0xFF, 0x90, 0xFF}, IMG_OK, {0x90, 0x90, 0x90}},
      {"samples of two sizes", 3, {8, 8, 16}, {1, 2, 3, 4, 5, 6, 7, 8}, IMG_UNSUPPORTED_DEPTH, {}},
  };
  for (const Case& k : cases) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(k.what) + (be ? ", MM" : ", II"));
      std::vector<Tag> tags = {{258, kLong, k.samples, k.bits},
                               {262, kShort, 1, {k.samples == 3 ? 2u : 1u}},
                               {277, kShort, 1, {k.samples}}};
      if (k.samples == 2) tags.push_back({338, kShort, 1, {2}});
      PageBitmap page{};
      ASSERT_EQ(k.result, LoadBytes(BuildTiff({BilevelPage(2, 1, k.row, tags)}, be), page));
      if (k.result != IMG_OK) continue;
      kt::Rgb rgb = kt::PageToRgb(page);
      EXPECT_EQ(k.second, std::vector<uint8_t>(rgb.at(1, 0), rgb.at(1, 0) + 3));
      ImgFreePage(&page);
    }
  }
}

// A 1-bit palette page shows its two colours as black and white.
TEST(TiffRead, BilevelPalette) {
  const struct {
    std::vector<uint32_t> map;  // red 0, red 1, green 0, green 1, blue 0, blue 1
    const char* row;
  } cases[] = {{{65535, 0, 65535, 0, 65535, 0}, "....####"}, {{0, 65535, 0, 65535, 0, 65535}, "####...."}};
  for (const auto& k : cases) {
    Page p = BilevelPage(8, 1, {0x0F}, {{262, kShort, 1, {3}}, {320, kShort, 6, k.map}});
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({p}), page));
    EXPECT_EQ(k.row, FirstRow(page));
    ImgFreePage(&page);
  }
}

// 16-bit colour maps, the 8-bit maps of old writers (every value below 256),
// and the all-0x00FF map of an all-black palette as our writer stores it.
TEST(TiffRead, ColourMapWidths) {
  const struct {
    const char* what;
    uint32_t red0, red1;  // the other values are 0x00FF
    uint8_t want0, want1;
  } cases[] = {{"16-bit", 0xFFFF, 0x80FF, 255, 128}, {"8-bit", 200, 255, 200, 255}, {"all 0x00FF", 0xFF, 0xFF, 0, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint32_t> map(48, 0xFF);
    map[0] = k.red0;
    map[1] = k.red1;
    Page p = BilevelPage(2, 1, {0x01}, {{258, kShort, 1, {4}}, {262, kShort, 1, {3}}, {320, kShort, 48, map}});
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, LoadBytes(BuildTiff({p}), page));
    kt::Rgb rgb = kt::PageToRgb(page);
    EXPECT_EQ(k.want0, rgb.at(0, 0)[0]);
    EXPECT_EQ(k.want1, rgb.at(1, 0)[0]);
    ImgFreePage(&page);
  }
  // An all-black 8-bit page comes back black from our own file.
  PageBitmap black = kt::MakeIndexedPage(3, 2, 8, std::vector<uint8_t>(768, 0), [](uint32_t, uint32_t) { return 7; });
  std::string path = kt::TempPath("black.tif");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &black, 12));
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(black), kt::LoadRgb(path));
  ImgFreePage(&black);
}

struct Refusal {
  const char* what;
  std::vector<Tag> tags;
  ImgResult code;
};

// Pages that cannot be shown as they are meant, and broken directories.
TEST(TiffRead, RefusedPages) {
  const Refusal cases[] = {
      {"tiles without offsets", {{322, kShort, 1, {16}}, {323, kShort, 1, {16}}}, IMG_BAD_HEADER},
      {"planes without their strips",
       {{258, kShort, 3, {8, 8, 8}}, {262, kShort, 1, {2}}, {277, kShort, 1, {3}}, {284, kShort, 1, {2}}}, IMG_BAD_HEADER},
      {"tile offsets missing", {{322, kShort, 1, {16}}, {323, kShort, 1, {2}}, {324, kLong, 1, {kData}}}, IMG_BAD_HEADER},
      {"tile offsets past the end", {{322, kShort, 1, {16}}, {323, kShort, 1, {1}}, {324, kLong, 4, {1u << 30}}},
       IMG_BAD_HEADER},
      {"tile past the end", {{322, kShort, 1, {16}}, {323, kShort, 1, {16}}, {324, kLong, 1, {1u << 30}}}, IMG_BAD_DATA},
      {"tile of no width", {{322, kShort, 1, {0}}, {323, kShort, 1, {16}}, {324, kLong, 1, {kData}}}, IMG_BAD_HEADER},
      {"tile of no length", {{322, kShort, 1, {16}}, {323, kShort, 1, {0}}, {324, kLong, 1, {kData}}}, IMG_BAD_HEADER},
      {"tile rows in part bytes", {{322, kShort, 1, {12}}, {323, kShort, 1, {16}}, {324, kLong, 1, {kData}}},
       IMG_BAD_HEADER},
      {"huge tiles", {{322, kLong, 1, {0xFFFFFFE0}}, {323, kLong, 1, {0xFFFFFFE0}}, {324, kLong, 1, {kData}}},
       IMG_NO_MEMORY},
      {"tiles far wider than the page (128 MB of padding)",
       {{322, kLong, 1, {1u << 28}}, {323, kShort, 1, {4}}, {324, kLong, 1, {kData}}}, IMG_NO_MEMORY},
      {"g4 tiles wider than a run",
       {{259, kShort, 1, {4}}, {322, kLong, 1, {32784}}, {323, kShort, 1, {16}}, {324, kLong, 1, {kData}}}, IMG_BAD_HEADER},
      {"g4 tile past the end",
       {{259, kShort, 1, {4}}, {322, kShort, 1, {16}}, {323, kShort, 1, {16}}, {324, kLong, 1, {1u << 30}}}, IMG_BAD_DATA},
      {"ycbcr", {{258, kShort, 3, {8, 8, 8}}, {262, kShort, 1, {6}}, {277, kShort, 1, {3}}}, IMG_UNSUPPORTED_COMPRESSION},
      {"cmyk", {{258, kShort, 4, {8, 8, 8, 8}}, {262, kShort, 1, {5}}, {277, kShort, 1, {4}}}, IMG_UNSUPPORTED_DEPTH},
      {"32-bit grey", {{258, kShort, 1, {32}}, {262, kShort, 1, {1}}}, IMG_UNSUPPORTED_DEPTH},
      {"16 bits, a colour map, no Photometric", {{258, kShort, 1, {16}}, {320, kShort, 12, kFourColourMap}},
       IMG_UNSUPPORTED_DEPTH},
      {"96-bit rgb", {{258, kShort, 3, {32, 32, 32}}, {262, kShort, 1, {2}}, {277, kShort, 1, {3}}}, IMG_UNSUPPORTED_DEPTH},
      {"16-bit palette", {{258, kShort, 1, {16}}, {262, kShort, 1, {3}}}, IMG_UNSUPPORTED_DEPTH},
      {"3 bits", {{258, kShort, 1, {3}}}, IMG_UNSUPPORTED_DEPTH},
      {"16-bit palette+alpha", {{258, kShort, 2, {16, 16}}, {262, kShort, 1, {3}}, {277, kShort, 1, {2}}, {338, kShort, 1, {2}}},
       IMG_UNSUPPORTED_DEPTH},
      {"16-bit grey, two samples, neither alpha", {{258, kShort, 2, {16, 16}}, {262, kShort, 1, {1}}, {277, kShort, 1, {2}}},
       IMG_UNSUPPORTED_DEPTH},
      {"two grey samples, neither alpha", {{258, kShort, 2, {8, 8}}, {262, kShort, 1, {1}}, {277, kShort, 1, {2}}},
       IMG_UNSUPPORTED_DEPTH},
      {"grey+alpha", {{258, kShort, 2, {8, 8}}, {277, kShort, 1, {2}}, {338, kShort, 1, {2}}}, IMG_UNSUPPORTED_DEPTH},
      {"g3 on 8 bits", {{258, kShort, 1, {8}}, {259, kShort, 1, {3}}}, IMG_UNSUPPORTED_DEPTH},
      {"g4 on 1-bit grey+alpha", {{258, kShort, 2, {1, 1}}, {259, kShort, 1, {4}}, {277, kShort, 1, {2}}, {338, kShort, 1, {2}}},
       IMG_UNSUPPORTED_DEPTH},
      {"2-bit rgb, associated alpha",
       {{258, kShort, 4, {2, 2, 2, 2}}, {262, kShort, 1, {2}}, {277, kShort, 1, {4}}, {338, kShort, 1, {1}}},
       IMG_UNSUPPORTED_DEPTH},
      {"differencing of 4-bit rgb",
       {{258, kShort, 3, {4, 4, 4}}, {259, kShort, 1, {5}}, {262, kShort, 1, {2}}, {277, kShort, 1, {3}}, {317, kShort, 1, {2}}},
       IMG_UNSUPPORTED_COMPRESSION},
      {"t4 uncompressed", {{259, kShort, 1, {3}}, {292, kLong, 1, {2}}}, IMG_UNSUPPORTED_COMPRESSION},
      {"zero rows per strip", {{278, kShort, 1, {0}}}, IMG_BAD_HEADER},
      {"zero width", {{256, kShort, 1, {0}}}, IMG_BAD_HEADER},
      {"too wide", {{256, kLong, 1, {40000}}}, IMG_BAD_HEADER},
      {"too high", {{257, kLong, 1, {1u << 21}}}, IMG_BAD_HEADER},
      {"strips missing", {{278, kShort, 1, {1}}}, IMG_BAD_HEADER},  // 4 rows, 1 offset
      {"strip past the end", {{273, kLong, 1, {1u << 30}}}, IMG_BAD_DATA},
  };
  for (const Refusal& r : cases) {
    SCOPED_TRACE(r.what);
    Page p = BilevelPage(8, 4, {0x55, 0x55, 0x55}, r.tags);
    // Through one record, as the viewer pages: the page after the refused
    // one still loads, with nothing of the refused directory left over.
    FileInfo info{};
    std::snprintf(info.FileName, sizeof info.FileName, "%s",
                  kt::WriteTemp("case.tif", BuildTiff({BilevelPage(8, 1, {0}), p, BilevelPage(8, 1, {0x0F})})).c_str());
    ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
    PageBitmap page{};
    info.CurrentPage = 2;
    ImgResult got = ImgLoadPage(&info, &page);
    if (got == IMG_OK) ImgFreePage(&page);
    EXPECT_EQ(r.code, got);
    info.CurrentPage = 3;
    EXPECT_EQ(IMG_OK, ImgLoadPage(&info, &page));
    EXPECT_EQ("####....", FirstRow(page));
    EXPECT_EQ(FT_TIFF_RAW, info.FileType);
    ImgFreePage(&page);
    ImgFreePageTable(&info);
  }
  // No StripOffsets at all.
  Page none = BilevelPage(8, 1, {0});
  none.tags.erase(std::remove_if(none.tags.begin(), none.tags.end(), [](const Tag& t) { return t.tag == 273; }),
                  none.tags.end());
  PageBitmap page{};
  EXPECT_EQ(IMG_BAD_HEADER, LoadBytes(BuildTiff({none}), page));
  // A directory the file ends inside: the entries it lost (here its last,
  // a Predictor) are not taken as absent.
  std::vector<uint8_t> cut = BuildTiff({BilevelPage(8, 4, {0x55}, {{317, kShort, 1, {1}}})});
  cut.resize(cut.size() - 10);
  EXPECT_EQ(IMG_BAD_HEADER, LoadBytes(cut, page));
  // A strip cut short, for each byte-oriented compression and for G4; and
  // the same data as one tile, longer than the page.
  for (bool tiled : {false, true}) {
    for (uint32_t comp : {1u, 32773u, 4u}) {
      std::vector<Tag> tags = {{259, kShort, 1, {comp}}};
      if (tiled) tags.insert(tags.end(), {{322, kShort, 1, {64}}, {323, kShort, 1, {48}}, {324, kLong, 1, {kData}}});
      Page p = BilevelPage(64, 40, std::vector<uint8_t>(8, 0x3C), tags);
      if (comp == 32773) p.data = {0xFD, 0x3C};
      if (comp == 4) p.data = {0x26, 0xAE};
      p.data.resize(p.data.size() / 2 + 1);
      PageBitmap page{};
      EXPECT_EQ(IMG_BAD_DATA, LoadBytes(BuildTiff({p}), page)) << comp << (tiled ? " in a tile" : " in a strip");
    }
  }
}

// Writer layouts, byte for byte.
uint32_t U16At(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32At(const std::vector<uint8_t>& b, size_t at) { return U16At(b, at) | U16At(b, at + 2) << 16; }
// The value field of a tag in the directory at 8.
uint32_t TagValue(const std::vector<uint8_t>& b, uint32_t tag) {
  for (uint32_t i = 0, n = U16At(b, 8); i < n; ++i) {
    size_t e = 10 + 12 * i;
    if (U16At(b, e) == tag) return U16At(b, e + 2) == kShort ? U16At(b, e + 8) : U32At(b, e + 8);
  }
  return 0xDEADBEEF;
}

TEST(TiffWrite, BilevelLayout) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 2200, 4, false);
  page.XResolution = 204;
  page.YResolution = 196;
  std::vector<uint8_t> g4 = kt::SaveBytes(page, 15, "out.tif");
  EXPECT_EQ(0x002A4949u, U32At(g4, 0));
  EXPECT_EQ(8u, U32At(g4, 4));
  EXPECT_EQ(14u, U16At(g4, 8));
  EXPECT_EQ(4u, TagValue(g4, 259));
  EXPECT_EQ(0u, TagValue(g4, 262));
  EXPECT_EQ(2200u, TagValue(g4, 278));
  EXPECT_EQ(198u, TagValue(g4, 273));
  EXPECT_EQ(g4.size() - 198, TagValue(g4, 279));
  EXPECT_EQ(182u, TagValue(g4, 282));
  EXPECT_EQ(204u, U32At(g4, 182));
  EXPECT_EQ(1u, U32At(g4, 186));
  EXPECT_EQ(196u, U32At(g4, 190));
  EXPECT_EQ(0u, U32At(g4, 178));
  EXPECT_EQ(2u, TagValue(g4, 296));
  std::vector<uint8_t> raw = kt::SaveBytes(page, 12, "out.tif");
  EXPECT_EQ(475200u, TagValue(raw, 279));
  EXPECT_EQ(198u + 475200u, raw.size());
  EXPECT_EQ(1u, TagValue(raw, 262));
  EXPECT_EQ(1u, TagValue(raw, 266));
  ImgFreePage(&page);
}

TEST(TiffWrite, ColourLayouts) {
  std::vector<uint8_t> pal(768, 0);
  pal[3 * 1 + 2] = 255;  // entry 1 red
  PageBitmap p8 = kt::MakeIndexedPage(5, 2, 8, pal, [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x); });
  std::vector<uint8_t> b = kt::SaveBytes(p8, 12, "out.tif");
  EXPECT_EQ(1734u, TagValue(b, 273));
  EXPECT_EQ(198u, TagValue(b, 320));
  EXPECT_EQ(3u, TagValue(b, 262));
  EXPECT_EQ(0x00FFu, U16At(b, 198));               // red of entry 0
  EXPECT_EQ(0xFFFFu, U16At(b, 200));               // red of entry 1
  EXPECT_EQ(0x00FFu, U16At(b, 198 + 512 + 2));     // green of entry 1
  EXPECT_EQ(1u, b[1735]);
  EXPECT_EQ(1734u + 10, b.size());
  ImgFreePage(&p8);

  PageBitmap rgb = kt::MakeRgbPage(3, 2, [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? 0x102030u : 0u; });
  rgb.XResolution = 150;
  b = kt::SaveBytes(rgb, 12, "out.tif");
  EXPECT_EQ(13u, U16At(b, 8));
  EXPECT_EQ(170u, TagValue(b, 282));
  EXPECT_EQ(178u, TagValue(b, 283));
  EXPECT_EQ(150u, U32At(b, 170));
  EXPECT_EQ(186u, TagValue(b, 258));
  EXPECT_EQ(8u, U16At(b, 190));
  EXPECT_EQ(192u, TagValue(b, 273));
  EXPECT_EQ(0x10, b[192]);
  EXPECT_EQ(0x20, b[193]);
  EXPECT_EQ(0x30, b[194]);
  ImgFreePage(&rgb);

  // 4 bits whose RowBytes (7) is no multiple of 4, as PackBits: the rows
  // come back as they were.
  PageBitmap p4 = kt::MakeIndexedPage(13, 6, 4, pal, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * y) % 16); });
  std::string path = kt::TempPath("p4.tif");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &p4, 16));
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(p4), kt::LoadRgb(path));
  ImgFreePage(&p4);
}

std::vector<uint8_t> PackBits(const std::vector<uint8_t>& row) {
  img::Ctx c;
  img::AllocIoBuffer(c);
  img::PackBitsRow(c, row.data(), row.size());
  return std::vector<uint8_t>(c.io.start, c.io.start + c.outPos);
}

TEST(TiffWrite, PackBitsRows) {
  using V = std::vector<uint8_t>;
  EXPECT_EQ((V{0xFE, 0xAA}), PackBits({0xAA, 0xAA, 0xAA}));
  EXPECT_EQ((V{0x01, 0x01, 0x02, 0x00, 0x03}), PackBits({1, 2, 3}));
  EXPECT_EQ((V{0x81, 7, 0x81, 7, 0xD5, 7}), PackBits(V(300, 7)));
  EXPECT_EQ((V{0x00, 9}), PackBits({9}));
  EXPECT_EQ((V{0x81, 5, 0x00, 5}), PackBits(V(129, 5)));
  EXPECT_EQ((V{0x00, 1, 0xFF, 2, 0x00, 3}), PackBits({1, 2, 2, 3}));
  // A literal longer than 128 bytes is split.
  V ramp(200);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i);
  V coded = PackBits(ramp);
  ASSERT_EQ(203u, coded.size());
  EXPECT_EQ(0x7F, coded[0]);
  EXPECT_EQ(70, coded[129]);  // 71 bytes, then the last one alone
  EXPECT_EQ(0x00, coded[201]);
}

// The rule one byte at a time: a run of two or more is a repeat code (128
// at most); a literal (128 at most) stops before the first pair of equal
// neighbours, and the row's last byte is a literal of its own. The writer scans eight bytes at a time, so runs and pairs
// are put at every place relative to those words.
std::vector<uint8_t> PackBitsByteByByte(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  const size_t n = row.size();
  size_t i = 0;
  auto literal = [&](size_t k) {
    out.push_back(static_cast<uint8_t>(k - 1));
    out.insert(out.end(), row.begin() + static_cast<ptrdiff_t>(i), row.begin() + static_cast<ptrdiff_t>(i + k));
    i += k;
  };
  while (i < n) {
    size_t r = 1;
    while (i + r < n && row[i + r] == row[i]) ++r;
    if (r >= 2) {
      for (; r > 0; i += std::min<size_t>(r, 128), r -= std::min<size_t>(r, 128)) {
        if (r == 1) {
          literal(1);
          break;
        }
        out.push_back(static_cast<uint8_t>(257 - std::min<size_t>(r, 128)));
        out.push_back(row[i]);
      }
      continue;
    }
    if (i + 1 == n) {
      literal(1);
      break;
    }
    size_t k = 1;
    while (i + k + 1 < n && row[i + k] != row[i + k + 1]) ++k;
    if (i + k + 1 >= n) k = n - i - 1;  // the row's last byte goes alone
    for (; k > 128; k -= 128) literal(128);
    literal(k);
  }
  return out;
}

TEST(TiffWrite, PackBitsCodesWhereverRunsAndPairsFall) {
  using V = std::vector<uint8_t>;
  // Short rows, and rows long enough for the 64-byte scans of equal pairs.
  std::vector<size_t> lengths;
  for (size_t n = 1; n <= 40; ++n) lengths.push_back(n);
  for (size_t n : {64, 65, 66, 80, 81, 129, 150}) lengths.push_back(n);
  for (size_t n : lengths) {
    for (size_t at = 0; at < n; ++at) {
      for (size_t len : {2, 3, 8, 9, 17, 130}) {
        V row(n);
        for (size_t x = 0; x < n; ++x) row[x] = static_cast<uint8_t>(x * 3 + 1);  // no equal neighbours
        for (size_t x = at; x < std::min(n, at + len); ++x) row[x] = 200;
        ASSERT_EQ(PackBitsByteByByte(row), PackBits(row)) << "n " << n << " run at " << at << " of " << len;
      }
    }
  }
  kt::Lcg rng(5);
  for (int t = 0; t < 300; ++t) {
    V row(1 + rng.Next() % 700);
    const uint32_t kinds = 1 + rng.Next() % 4;  // few values: many runs and pairs
    for (uint8_t& b : row) b = static_cast<uint8_t>(rng.Next() % kinds);
    ASSERT_EQ(PackBitsByteByByte(row), PackBits(row)) << "random row " << t;
  }
  // Rows as a photo's are: short runs and short literals in turn, now and
  // then a long one of either, so that the codes fall at every place of the
  // scans and of the 16-byte stores.
  auto photoRow = [&rng](size_t n) {
    V row(n);
    for (size_t x = 0; x < n;) {
      const uint32_t r = rng.Next();
      const size_t len = std::min<size_t>(n - x, r % 16 == 0 ? 1 + (r >> 8) % 200 : 1 + (r >> 8) % 17);
      const uint8_t v = static_cast<uint8_t>(r >> 20);
      for (size_t k = 0; k < len; ++k, ++x) row[x] = r & 1 ? v : static_cast<uint8_t>(v + 2 * k);  // a run or a literal
    }
    return row;
  };
  for (int t = 0; t < 300; ++t) {
    V row = photoRow(1 + rng.Next() % 3000);
    ASSERT_EQ(PackBitsByteByByte(row), PackBits(row)) << "photo-like row " << t;
  }
  // A page of such rows: the strip is the rows' codes back to back, however
  // the buffer's flushes cut them.
  std::vector<V> rows;
  V want;
  for (int y = 0; y < 60; ++y) {
    rows.push_back(photoRow(3001));
    kt::Append(want, PackBitsByteByByte(rows.back()));
  }
  PageBitmap page = kt::MakeIndexedPage(3001, 60, 8, kt::RandomPalette(1), [&](uint32_t x, uint32_t y) { return rows[y][x]; });
  const V file = kt::SaveBytes(page, FT_TIFF_PACKBITS, "photo.tif");
  ImgFreePage(&page);
  const size_t strip = 198 + 6 * 256;
  ASSERT_EQ(strip + want.size(), file.size());
  EXPECT_TRUE(std::equal(want.begin(), want.end(), file.begin() + static_cast<ptrdiff_t>(strip)));
}

// A full disk and a refused allocation end the save with their codes and
// leave no file.
TEST(TiffWrite, FailuresLeaveNoFile) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 300, 8, true);
  std::string path = kt::TempPath("fail.tif");
  for (int type : {12, 13, 14, 15, 16}) {
    img::testing::FailWritesAfter(1000);
    EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, type)) << type;
    img::testing::FailWritesAfter(-1);
    EXPECT_TRUE(kt::ReadBytes(path).empty());
  }
  img::testing::FailAllocationAfter(1);  // the I/O buffer, then the change lists
  EXPECT_EQ(IMG_NO_MEMORY, ImgSavePage(path.c_str(), &page, 15));
  img::testing::FailAllocationAfter(-1);
  ImgFreePage(&page);
}

}  // namespace
