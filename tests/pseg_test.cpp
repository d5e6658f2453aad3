// Page segments: documents built here from the IM image fields, and the
// writer's bytes and read-back.
#include <cstring>

#include <fstream>

#include "core/io.h"
#include "core/lines.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A field with the 0x5A introducer; the length counts itself and the rest.
Bytes Field(uint32_t id, const Bytes& data, uint8_t flags = 0) {
  uint32_t length = static_cast<uint32_t>(data.size()) + 8;
  Bytes f = {0x5A, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length),
             static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), flags, 0, 0};
  for (uint8_t v : data) f.push_back(v);
  return f;
}
Bytes Be(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

Bytes Head(uint32_t w, uint32_t h) {
  Bytes f = Field(0xD3A85F, {0xC4, 0xC1, 0xE2, 0xF0, 0xF0, 0xF0, 0xF0, 0xF1});
  kt::Append(f, Field(0xD3A87B, {0xC9, 0xD4, 0xC1, 0xC7, 0xC2, 0xD3, 0xC3, 0xD2}));
  Bytes iid(18, 0);
  kt::Append(iid, Be(w));
  kt::Append(iid, Be(h));
  iid.resize(32, 0);
  kt::Append(f, Field(0xD3A67B, iid));
  return f;
}
Bytes CellPosition(uint32_t x, uint32_t y, uint32_t cw, uint32_t ch) {
  Bytes d = Be(x);
  kt::Append(d, Be(y));
  kt::Append(d, Be(cw));
  kt::Append(d, Be(ch));
  kt::Append(d, Be(0));
  kt::Append(d, Be(0));
  return Field(0xD3AC7B, d);
}
Bytes Raster(const Bytes& rows) { return Field(0xD3EE7B, rows); }
Bytes EndImage() { return Field(0xD3A97B, {}); }

kt::Rgb LoadBytes(const Bytes& file, const char* name = "seg.pseg") {
  std::string path = kt::TempPath(name);
  kt::WriteBytes(path, file);
  return kt::LoadRgb(path);
}

// Expected page: white, with the black pixels given.
kt::Rgb White(uint32_t w, uint32_t h) {
  kt::Rgb r;
  r.width = w;
  r.height = h;
  r.px.assign(size_t{w} * h * 3, 255);
  return r;
}
void Black(kt::Rgb& r, uint32_t x, uint32_t y) { std::memset(r.at(x, y), 0, 3); }

TEST(PsegRead, CellAtOffsetSpillsIntoTheNextByte) {
  // A 16 x 4 cell at x offset 3: rows of two bytes shifted three bits right.
  Bytes f = Head(40, 6);
  kt::Append(f, CellPosition(3, 1, 16, 4));
  kt::Append(f, Raster({0xFF, 0x01, 0x80, 0x00}));  // two rows in one field
  kt::Append(f, Raster({0x00, 0x00, 0xA5, 0x5A}));  // continues below them
  kt::Append(f, EndImage());
  kt::Append(f, Raster({0xFF, 0xFF}));  // after End Image: ignored
  kt::Rgb want = White(40, 6);
  for (uint32_t x = 0; x < 8; ++x) Black(want, 3 + x, 1);
  Black(want, 3 + 15, 1);
  Black(want, 3 + 0, 2);
  for (uint32_t x = 0; x < 16; ++x)
    if ((0xA55A >> (15 - x)) & 1) Black(want, 3 + x, 4);
  KT_EXPECT_SAME_PIXELS(want, LoadBytes(f));
}

TEST(PsegRead, DefaultCellAndCellOfFfffAreThePage) {
  for (bool explicitCell : {false, true}) {
    Bytes f = Head(12, 3);
    if (explicitCell) kt::Append(f, CellPosition(0, 0, 0xFFFF, 0xFFFF));
    kt::Append(f, Raster({0x80, 0x10, 0x00, 0x00, 0xFF, 0xF0}));
    kt::Append(f, EndImage());
    kt::Rgb want = White(12, 3);
    Black(want, 0, 0);
    Black(want, 11, 0);
    for (uint32_t x = 0; x < 12; ++x) Black(want, x, 2);
    KT_EXPECT_SAME_PIXELS(want, LoadBytes(f)) << explicitCell;
  }
}

TEST(PsegRead, RasterOutsideThePageIsClipped) {
  Bytes f = Head(20, 4);
  kt::Append(f, CellPosition(14, 2, 16, 8));  // sticks out right and below
  kt::Append(f, Raster(Bytes(16, 0xFF)));
  kt::Append(f, CellPosition(60, 0, 8, 1));  // wholly outside
  kt::Append(f, Raster({0xFF}));
  kt::Append(f, EndImage());
  kt::Rgb want = White(20, 4);
  for (uint32_t y = 2; y < 4; ++y)
    for (uint32_t x = 14; x < 20; ++x) Black(want, x, y);
  KT_EXPECT_SAME_PIXELS(want, LoadBytes(f));
}

// A few kilobytes of thin and small cells on a large page: the page loads
// with no block near the size of its bitmap (16 MB here), and bytes that
// meet in one page byte, spill into the next or reach past the row's end
// come out as they do on a small page.
TEST(PsegRead, ThinCellsOnALargePageNeedNoBitmapOfIt) {
  const uint32_t w = 32767, h = 4000;
  Bytes f = Head(w, h);
  kt::Append(f, CellPosition(0, 0, 1, h));  // one pixel wide, down the page
  kt::Append(f, Raster(Bytes(h, 0x80)));
  kt::Append(f, CellPosition(100, 5, 8, 1));
  kt::Append(f, Raster({0xF0}));
  kt::Append(f, CellPosition(100, 5, 8, 1));  // the same byte again
  kt::Append(f, Raster({0x0F}));
  kt::Append(f, CellPosition(205, 20, 8, 1));  // spills into the next byte
  kt::Append(f, Raster({0xFF}));
  kt::Append(f, CellPosition(w - 4, 10, 16, 2));  // reaches past the row's end
  kt::Append(f, Raster({0xFF, 0xFF, 0x81, 0x00}));
  kt::Append(f, EndImage());
  const std::string path = kt::TempPath("thin.pseg");
  kt::WriteBytes(path, f);

  img::testing::FailAllocationsAbove(1 << 20);
  PageBitmap page{};
  const ImgResult r = kt::Load(path, page);
  img::testing::FailAllocationsAbove(0);
  ASSERT_EQ(IMG_OK, r);
  using Runs = std::vector<std::pair<uint32_t, uint32_t>>;
  auto runs = [&](uint32_t y) {
    Runs out;
    img::ForEachBlackRun(PageLines(page)[h - 1 - y], w, [&](uint32_t x, uint32_t n) { out.emplace_back(x, n); });
    return out;
  };
  const struct {
    uint32_t y;
    Runs black;
  } rows[] = {
      {0, {{0, 1}}},           {5, {{0, 1}, {100, 8}}},   {10, {{0, 1}, {w - 4, 4}}},
      {11, {{0, 1}, {w - 4, 1}}}, {20, {{0, 1}, {205, 8}}}, {h - 1, {{0, 1}}},
  };
  for (const auto& row : rows) EXPECT_EQ(row.black, runs(row.y)) << "row " << row.y;
  ImgFreePage(&page);
}

TEST(PsegRead, BrokenFiles) {
  // A file cut inside a raster field keeps what arrived; one without an
  // Image Input Descriptor in its first fields is refused.
  Bytes f = Head(16, 2);
  kt::Append(f, Raster({0xFF, 0xFF, 0xF0, 0x0F}));
  f.resize(f.size() - 1);
  kt::Rgb want = White(16, 2);
  for (uint32_t x = 0; x < 16; ++x) Black(want, x, 0);
  for (uint32_t x = 0; x < 4; ++x) Black(want, x, 1);
  KT_EXPECT_SAME_PIXELS(want, LoadBytes(f));

  Bytes noDescriptor = Field(0xD3A85F, Bytes(8, 0xC1));
  kt::Append(noDescriptor, Raster({0xFF}));
  std::string path = kt::TempPath("nodesc.pseg");
  kt::WriteBytes(path, noDescriptor);
  PageBitmap page{};
  EXPECT_EQ(IMG_BAD_HEADER, kt::Load(path, page));

  Bytes zeroSize = Head(0, 5);
  kt::Append(zeroSize, EndImage());
  kt::WriteBytes(path, zeroSize);
  EXPECT_EQ(IMG_BAD_HEADER, kt::Load(path, page));

  // A cell position field too short for its values.
  Bytes shortCell = Head(8, 1);
  kt::Append(shortCell, Field(0xD3AC7B, {0, 1}));
  kt::WriteBytes(path, shortCell);
  EXPECT_EQ(IMG_BAD_HEADER, kt::Load(path, page));
}

TEST(PsegWrite, BytesOfAHundredPixelPage) {
  // Row 0 white, row 1 black, row 2 one black pixel at x = 99.
  PageBitmap page = kt::MakeOneBitPage(100, 3, [](uint32_t x, uint32_t y) { return y == 1 || (y == 2 && x == 99); });
  std::string path = kt::TempPath("w100.pseg");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_PSEG));
  Bytes b = kt::ReadBytes(path);
  ASSERT_EQ(106u + 3 * (13 + 9) + 18, b.size());
  // W8 = 104 and the height in the Image Input Descriptor.
  EXPECT_EQ((Bytes{0x00, 0x68, 0x00, 0x03}), Bytes(b.begin() + 65 + 27, b.begin() + 65 + 31));
  const Bytes head = {0x5A, 0x00, 0x15, 0xD3, 0xEE, 0x7B, 0x00, 0x00, 0x00};
  Bytes rows[3] = {Bytes(13, 0x00), Bytes(12, 0xFF), Bytes(12, 0x00)};
  rows[1].push_back(0xF0);
  rows[2].push_back(0x10);
  for (size_t r = 0; r < 3; ++r) {
    size_t at = 106 + r * 22;
    EXPECT_EQ(head, Bytes(b.begin() + at, b.begin() + at + 9)) << r;
    EXPECT_EQ(rows[r], Bytes(b.begin() + at + 9, b.begin() + at + 22)) << r;
  }
  EXPECT_EQ((Bytes{0x5A, 0x00, 0x08, 0xD3, 0xA9, 0x7B, 0x00, 0x00, 0x01, 0x5A, 0x00, 0x08, 0xD3, 0xA9, 0x5F, 0x00,
                   0x00, 0x01}),
            Bytes(b.end() - 18, b.end()));
  // Read back 104 wide: the four pixels of padding are white.
  kt::Rgb back = kt::LoadRgb(path);
  kt::Rgb want = kt::PageToRgb(page);
  kt::Rgb wide = White(104, 3);
  for (uint32_t y = 0; y < 3; ++y)
    for (uint32_t x = 0; x < 100; ++x) std::memcpy(wide.at(x, y), want.at(x, y), 3);
  KT_EXPECT_SAME_PIXELS(wide, back);
  ImgFreePage(&page);
}

TEST(PsegWrite, FaxPageRoundTripsAcrossBufferFlushes) {
  // 222 bytes a field, so the rows cross several 64 KB flushes. (Not 1728
  // wide: a short fax-width page would be read back with doubled lines.)
  PageBitmap page = kt::MakeFaxLikePage(1704, 700, 7);
  std::string path = kt::TempPath("fax.pseg");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_PSEG));
  EXPECT_EQ(106u + 700 * (213 + 9) + 18, kt::ReadBytes(path).size());
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::LoadRgb(path));
  ImgFreePage(&page);
}

TEST(PsegWrite, FullDiskRemovesTheFile) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 400, 3);
  std::string path = kt::TempPath("full.pseg");
  img::testing::FailWritesAfter(70000);
  EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, FT_PSEG));
  img::testing::FailWritesAfter(-1);
  EXPECT_FALSE(std::ifstream(path).good());
  ImgFreePage(&page);
}

}  // namespace

namespace {

TEST(PsegRead, MutationsEndCleanly) {
  Bytes f0 = Head(40, 30);
  kt::Append(f0, CellPosition(3, 1, 16, 4));
  kt::Append(f0, Raster(Bytes(40, 0xA5)));
  kt::Append(f0, CellPosition(30, 20, 0xFFFF, 0xFFFF));
  kt::Append(f0, Raster(Bytes(100, 0x3C)));
  kt::Append(f0, EndImage());
  kt::Lcg rng(5);
  std::string path = kt::TempPath("mutant.pseg");
  for (int i = 0; i < 400; ++i) {
    Bytes f = f0;
    if (i % 5 == 0) {
      f.resize(rng.Next() % f.size());
    } else {
      for (int k = 0; k < 1 + i % 3; ++k) f[(rng.Next() >> 8) % f.size()] = static_cast<uint8_t>(rng.Next() >> 24);
    }
    kt::WriteBytes(path, f);
    PageBitmap got{};
    ImgResult r = kt::Load(path, got);
    EXPECT_LE(r, 0);
    if (r == IMG_OK) ImgFreePage(&got);
  }
}

}  // namespace
