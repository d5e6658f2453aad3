// PCX and DCX: files from the peer tools load pixel-exact, our files load
// pixel-exact in the peers, the writer's bytes, and broken files.
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/io.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A PCX header for hand-made files.
Bytes PcxHeader(uint8_t bits, uint8_t planes, uint32_t w, uint32_t h, uint32_t bytesPerLine, uint32_t xres = 0) {
  Bytes b(128, 0);
  b[0] = 0x0A;
  b[1] = 5;
  b[2] = 1;
  b[3] = bits;
  kt::SetLe16(b, 8, w - 1);
  kt::SetLe16(b, 10, h - 1);
  kt::SetLe16(b, 12, xres);
  kt::SetLe16(b, 14, xres);
  b[65] = planes;
  kt::SetLe16(b, 66, bytesPerLine);
  return b;
}

// GraphicsMagick's decode; ImageMagick 6 shows 1-bit PCX inverted (it takes
// 1 as black), so GraphicsMagick and Pillow are the 1-bit oracles.
kt::Rgb GmDecode(const std::string& path) {
  std::string out = path + ".gm.ppm";
  if (kt::Run("gm convert " + kt::Q(path) + " " + kt::Q("ppm:" + out)) != 0) return kt::Rgb{};
  return kt::ReadPnm(kt::ReadBytes(out));
}

kt::Rgb Gradient(uint32_t w, uint32_t h, uint32_t seed) {
  kt::Rgb img;
  img.width = w;
  img.height = h;
  img.px.resize(size_t{w} * h * 3);
  kt::Lcg rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      // Flat stretches (runs) mixed with noise (single bytes, values >= 0xC0).
      bool flat = (x / 5 + y / 3) % 3 == 0;
      uint32_t n = rng.Next();
      p[0] = flat ? 200 : static_cast<uint8_t>(n >> 8);
      p[1] = flat ? 17 : static_cast<uint8_t>(x * 7 + y);
      p[2] = flat ? 0xC3 : static_cast<uint8_t>(n >> 24);
    }
  return img;
}

// ---------------------------------------------------------------------------
// Peer files

TEST(PcxPeers, MagickAndPillowFilesLoadPixelExact) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_TOOL("gm");
  KT_REQUIRE_PILLOW();
  std::string src = kt::TempPath("src.ppm");
  kt::WriteBytes(src, kt::WritePpm(Gradient(37, 21, 5)));
  std::string d = kt::TempDir() + "/";
  // Odd widths: ImageMagick stores odd bytes per line, Pillow pads them even.
  ASSERT_EQ(0, kt::Run("convert " + kt::Q(src) + " " + kt::Q(d + "im24.pcx")));
  ASSERT_EQ(0, kt::Run("convert " + kt::Q(src) + " -colors 200 " + kt::Q(d + "im8.pcx")));
  ASSERT_EQ(0, kt::Run("convert " + kt::Q(src) + " -monochrome " + kt::Q(d + "mono.pbm")));
  ASSERT_EQ(0, kt::Run("gm convert " + kt::Q(d + "mono.pbm") + " " + kt::Q(d + "gm1.pcx")));
  std::string py = "from PIL import Image\nimport sys\nd = sys.argv[1]\nim = Image.open(d + 'src.ppm')\n"
                   "im.save(d + 'pil24.pcx')\nim.convert('1').save(d + 'pil1.pcx')\n"
                   "im.convert('L').save(d + 'pilL.pcx')\nim.convert('P').save(d + 'pilP.pcx')\n"
                   "im.crop((0, 0, 8, 5)).convert('1').save(d + 'pil1w8.pcx')\n";
  kt::WriteBytes(d + "make.py", Bytes(py.begin(), py.end()));
  ASSERT_EQ(0, kt::Run(std::string(kt::kPython) + " " + kt::Q(d + "make.py") + " " + kt::Q(d)));

  enum Oracle { kMagick, kGm, kPillow };
  struct Case {
    const char* file;
    uint32_t depth;
    Oracle oracle;
  };
  const Case cases[] = {
      {"im24.pcx", 24, kMagick}, {"im8.pcx", 8, kMagick},  {"gm1.pcx", 1, kGm},     {"pil24.pcx", 24, kPillow},
      {"pil1.pcx", 1, kPillow},  {"pilL.pcx", 8, kPillow}, {"pilP.pcx", 8, kPillow}, {"pil1w8.pcx", 1, kPillow},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    std::string path = d + k.file;
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(path, page));
    EXPECT_EQ(k.depth, page.BitsPerPixel);
    kt::Rgb ours = kt::PageToRgb(page);
    ImgFreePage(&page);
    kt::Rgb theirs = k.oracle == kMagick ? kt::MagickDecode(path) : k.oracle == kGm ? GmDecode(path)
                                                                                    : kt::PillowDecode(path);
    KT_EXPECT_SAME_PIXELS(ours, theirs);
  }
}

TEST(PcxPeers, MagickDcxLoadsEveryPage) {
  KT_REQUIRE_TOOL("convert");
  std::string d = kt::TempDir() + "/";
  std::string args;
  for (int i = 0; i < 3; ++i) {
    std::string src = d + "p" + std::to_string(i) + ".ppm";
    kt::WriteBytes(src, kt::WritePpm(Gradient(23 + 6 * i, 11 + i, 40 + i)));
    args += kt::Q(src) + " ";
  }
  ASSERT_EQ(0, kt::Run("convert " + args + kt::Q(d + "pages.dcx")));
  FileInfo info{};
  std::strncpy(info.FileName, (d + "pages.dcx").c_str(), kMaxPathLength);
  ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
  EXPECT_EQ(FT_DCX, info.FileType);
  ASSERT_EQ(3, info.PageCount);
  ImgFreePageTable(&info);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    KT_EXPECT_SAME_PIXELS(kt::LoadRgb(d + "pages.dcx", i + 1), kt::MagickDecode(d + "pages.dcx", i));
  }
}

TEST(PcxPeers, OurPcxAndDcxLoadInPillowAndMagick) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_TOOL("gm");
  KT_REQUIRE_PILLOW();
  std::vector<uint8_t> pal16(768, 0), pal256(768, 0);
  for (int i = 0; i < 256; ++i) {
    pal256[3 * i] = static_cast<uint8_t>(i * 3);
    pal256[3 * i + 1] = static_cast<uint8_t>(255 - i);
    pal256[3 * i + 2] = static_cast<uint8_t>(i * 7);
  }
  for (int i = 0; i < 16; ++i) {
    pal16[3 * i] = static_cast<uint8_t>(i * 16);
    pal16[3 * i + 1] = static_cast<uint8_t>(255 - i * 9);
    pal16[3 * i + 2] = static_cast<uint8_t>(i * 5);
  }
  struct Case {
    const char* name;
    PageBitmap page;
    bool pillowReadsIt;  // Pillow has no reader for 4-bit single-plane PCX
  };
  std::vector<Case> cases = {
      {"one", kt::MakeFaxLikePage(203, 61, 3), true},
      {"one9", kt::MakeOneBitPage(9, 4, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0; }), true},
      {"four", kt::MakeIndexedPage(37, 9, 4, pal16, [](uint32_t x, uint32_t y) { return (x * 3 + y) % 16; }), false},
      {"eight",
       kt::MakeIndexedPage(41, 17, 8, pal256, [](uint32_t x, uint32_t y) { return (x / 4 * 41 + y) % 256; }), true},
      {"rgb", kt::PageFromRgb(Gradient(33, 19, 9), 24), true},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.name);
    kt::Rgb want = kt::PageToRgb(k.page);
    std::string pcx = kt::TempPath(std::string(k.name) + ".pcx");
    std::string dcx = kt::TempPath(std::string(k.name) + ".dcx");
    ASSERT_EQ(IMG_OK, ImgSavePage(pcx.c_str(), &k.page, FT_PCX));
    ASSERT_EQ(IMG_OK, ImgSavePage(dcx.c_str(), &k.page, FT_DCX));
    if (k.page.BitsPerPixel == 1) {
      KT_EXPECT_SAME_PIXELS(want, GmDecode(pcx));
      KT_EXPECT_SAME_PIXELS(want, GmDecode(dcx));
    } else {
      KT_EXPECT_SAME_PIXELS(want, kt::MagickDecode(pcx));
      KT_EXPECT_SAME_PIXELS(want, kt::MagickDecode(dcx));
    }
    if (k.pillowReadsIt) {
      KT_EXPECT_SAME_PIXELS(want, kt::PillowDecode(pcx));
      // NOTE: Pillow looks for the pixels of an 8-bit image at file offset
      // 128, not behind the page header, so it cannot read 8-bit DCX pages.
      if (k.page.BitsPerPixel != 8) {
        KT_EXPECT_SAME_PIXELS(want, kt::PillowDecode(dcx));
      }
    }
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(pcx));
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(dcx));
    ImgFreePage(&k.page);
  }
}

// ---------------------------------------------------------------------------
// Writer bytes

// The coded image data of an 8-bit page one row high.
Bytes CodedRow(const Bytes& row) {
  std::vector<uint8_t> pal(768, 0);
  PageBitmap page = kt::MakeIndexedPage(static_cast<uint32_t>(row.size()), 1, 8, pal,
                                        [&](uint32_t x, uint32_t) { return row[x]; });
  Bytes file = kt::SaveBytes(page, FT_PCX, "row.pcx");
  ImgFreePage(&page);
  if (file.size() < 128 + 769) return {};
  EXPECT_EQ(0x0C, file[file.size() - 769]);
  return Bytes(file.begin() + 128, file.end() - 769);
}

TEST(PcxWriter, RunCodingOfOneRow) {
  struct Case {
    const char* what;
    Bytes row;
    Bytes coded;
  };
  const Case cases[] = {
      {"63 zeros", Bytes(63, 0), {0xFF, 0x00}},
      {"64 zeros", Bytes(64, 0), {0xFF, 0x00, 0xC1, 0x00}},
      {"126 zeros", Bytes(126, 0), {0xFF, 0x00, 0xFF, 0x00}},
      {"127 zeros", Bytes(127, 0), {0xFF, 0x00, 0xFF, 0x00, 0xC1, 0x00}},
      {"single C5", {0xC5}, {0xC1, 0xC5}},
      {"single 3F", {0x3F}, {0x3F}},
      {"single C0", {0xC0}, {0xC1, 0xC0}},
      {"pair", {0x07, 0x07}, {0xC2, 0x07}},
      {"mixed", {0x01, 0xC0, 0xC0, 0x02, 0xFF}, {0x01, 0xC2, 0xC0, 0x02, 0xC1, 0xFF}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.coded, CodedRow(k.row));
  }
}

TEST(PcxWriter, RunsEndWithTheRowAndThePlane) {
  // Two rows of one value: two runs, not one run across the rows.
  std::vector<uint8_t> pal(768, 0);
  PageBitmap eight = kt::MakeIndexedPage(3, 2, 8, pal, [](uint32_t, uint32_t) { return 4; });
  Bytes f8 = kt::SaveBytes(eight, FT_PCX, "e.pcx");
  ImgFreePage(&eight);
  EXPECT_EQ((Bytes{0xC3, 4, 0xC3, 4}), Bytes(f8.begin() + 128, f8.end() - 769));
  // A grey 24-bit row: the red, green and blue planes are coded one by one.
  PageBitmap rgb = kt::MakeRgbPage(2, 1, [](uint32_t, uint32_t) { return 0x102030u; });
  Bytes f24 = kt::SaveBytes(rgb, FT_PCX, "r.pcx");
  ImgFreePage(&rgb);
  EXPECT_EQ((Bytes{0xC2, 0x10, 0xC2, 0x20, 0xC2, 0x30}), Bytes(f24.begin() + 128, f24.end()));
}

TEST(PcxWriter, HeaderAndLayoutByDepth) {
  // 1 bit: white runs of 8 and 16 pixels, the black-and-white header map.
  PageBitmap w8 = kt::MakeOneBitPage(8, 1, [](uint32_t, uint32_t) { return false; });
  Bytes f = kt::SaveBytes(w8, FT_PCX, "w8.pcx");
  ImgFreePage(&w8);
  ASSERT_EQ(130u, f.size());
  EXPECT_EQ((Bytes{0xC1, 0xFF}), Bytes(f.begin() + 128, f.end()));
  EXPECT_EQ((Bytes{0x0A, 5, 1, 1, 0, 0, 0, 0, 7, 0, 0, 0, 200, 0, 200, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}),
            Bytes(f.begin(), f.begin() + 23));
  EXPECT_EQ(1, f[65]);
  EXPECT_EQ(1, f[66]);
  PageBitmap w16 = kt::MakeOneBitPage(16, 1, [](uint32_t, uint32_t) { return false; });
  f = kt::SaveBytes(w16, FT_PCX, "w16.pcx");
  ImgFreePage(&w16);
  EXPECT_EQ((Bytes{0xC2, 0xFF}), Bytes(f.begin() + 128, f.end()));

  // 9 pixels wide: 2 bytes per row at 1 bit (padding bits white), 5 at 4 bits.
  PageBitmap b9 = kt::MakeOneBitPage(9, 1, [](uint32_t x, uint32_t) { return x == 8; });
  f = kt::SaveBytes(b9, FT_PCX, "b9.pcx");
  ImgFreePage(&b9);
  EXPECT_EQ(2, f[66]);
  EXPECT_EQ(0, f[67]);
  EXPECT_EQ((Bytes{0xC1, 0xFF, 0x7F}), Bytes(f.begin() + 128, f.end()));
  std::vector<uint8_t> pal(768, 0);
  for (int i = 0; i < 16; ++i) pal[3 * i] = static_cast<uint8_t>(0x10 + i);  // blue
  pal[3 * 5 + 2] = 0xAB;                                                     // red of entry 5
  PageBitmap f9 = kt::MakeIndexedPage(9, 1, 4, pal, [](uint32_t x, uint32_t) { return x % 16; });
  f = kt::SaveBytes(f9, FT_PCX, "f9.pcx");
  ImgFreePage(&f9);
  EXPECT_EQ(4, f[3]);
  EXPECT_EQ(5, f[66]);
  EXPECT_EQ(0xAB, f[16 + 3 * 5]);  // the header map is red, green, blue
  EXPECT_EQ(0x15, f[16 + 3 * 5 + 2]);
  EXPECT_EQ((Bytes{0x01, 0x23, 0x45, 0x67, 0x80}), Bytes(f.begin() + 128, f.end()));  // nothing after the rows

  // 8 bits: the palette as red, green, blue after the marker; 24 bits: 3 planes.
  std::vector<uint8_t> bgr(768, 0);
  bgr[3 * 255] = 1;
  bgr[3 * 255 + 1] = 2;
  bgr[3 * 255 + 2] = 3;
  PageBitmap e = kt::MakeIndexedPage(5, 2, 8, bgr, [](uint32_t x, uint32_t) { return x; });
  f = kt::SaveBytes(e, FT_PCX, "e.pcx");
  ImgFreePage(&e);
  EXPECT_EQ(8, f[3]);
  EXPECT_EQ(1, f[65]);
  EXPECT_EQ(5, f[66]);
  ASSERT_GT(f.size(), 128u + 769);
  EXPECT_EQ(0x0C, f[f.size() - 769]);
  EXPECT_EQ((Bytes{3, 2, 1}), Bytes(f.end() - 3, f.end()));
  PageBitmap rgb = kt::MakeRgbPage(5, 3, [](uint32_t x, uint32_t) { return x * 0x010101u; });
  f = kt::SaveBytes(rgb, FT_PCX, "rgb.pcx");
  ImgFreePage(&rgb);
  EXPECT_EQ(8, f[3]);
  EXPECT_EQ(3, f[65]);
  EXPECT_EQ(5, f[66]);
  EXPECT_EQ(0, f[16]);  // no header map
}

TEST(PcxWriter, DcxIsThePrefixAndThePcxFile) {
  PageBitmap page = kt::MakeFaxLikePage(300, 40, 11);
  Bytes pcx = kt::SaveBytes(page, FT_PCX, "p.pcx");
  Bytes dcx = kt::SaveBytes(page, FT_DCX, "p.dcx");
  ImgFreePage(&page);
  Bytes prefix = {0xB1, 0x68, 0xDE, 0x3A, 0x0C, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(kt::Cat(prefix, pcx), dcx);
}

TEST(PcxWriter, LongRowsAndManyRowsRoundTrip) {
  // Rows whose coding is larger than the output buffer, and a 64 KB-crossing file.
  PageBitmap noise = kt::MakeIndexedPage(40000, 3, 8, std::vector<uint8_t>(768, 9), [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(0xC0 | ((x * 2654435761u + y) >> 27));
  });
  kt::Rgb want = kt::PageToRgb(noise);
  std::string path = kt::TempPath("noise.pcx");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &noise, FT_PCX));
  ImgFreePage(&noise);
  KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(path));
}

TEST(PcxWriter, PagesTallerThanTheHeaderCanSayAreRefused) {
  // The header's 16-bit fields end at 65535 lines.
  PageBitmap tall = kt::MakeOneBitPage(8, 65536, [](uint32_t, uint32_t) { return false; });
  std::string path = kt::TempPath("tall");
  for (int32_t type : {FT_PCX, FT_DCX}) EXPECT_EQ(IMG_BAD_HEADER, ImgSavePage(path.c_str(), &tall, type));
  ImgFreePage(&tall);
  EXPECT_TRUE(kt::ReadBytes(path).empty());
}

TEST(PcxWriter, FullDiskIsAnError) {
  PageBitmap page = kt::PageFromRgb(Gradient(200, 200, 1), 24);
  std::string path = kt::TempPath("full.pcx");
  img::testing::FailWritesAfter(1000);
  EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, FT_PCX));
  img::testing::FailWritesAfter(-1);
  ImgFreePage(&page);
  EXPECT_TRUE(kt::ReadBytes(path).empty());
}

// ---------------------------------------------------------------------------
// Reader details on hand-made files

TEST(PcxReader, RunsCrossRowsAndZeroCountsWriteNothing) {
  // 60 bytes per row, 8-bit: C0 xx writes nothing; a run of 63 that starts 10
  // bytes before the end of row 0 gives 10 bytes there and 53 in row 1.
  Bytes data = {0xC0, 0x99};
  for (int i = 0; i < 50; ++i) data.push_back(static_cast<uint8_t>(i));
  data.push_back(0xFF);
  data.push_back(0x42);
  for (int i = 0; i < 7; ++i) data.push_back(static_cast<uint8_t>(0x30 + i));
  Bytes pal(769, 0);
  std::string path = kt::WriteTemp("runs.pcx", kt::Cat(kt::Cat(PcxHeader(8, 1, 60, 2, 60), data), pal));
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(path, page));
  auto at = [&](uint32_t x, uint32_t y) { return page.Bits[y * 60 + x]; };
  for (uint32_t x = 0; x < 50; ++x) EXPECT_EQ(x, at(x, 0));
  for (uint32_t x = 50; x < 60; ++x) EXPECT_EQ(0x42, at(x, 0));
  for (uint32_t x = 0; x < 53; ++x) EXPECT_EQ(0x42, at(x, 1));
  for (uint32_t x = 53; x < 60; ++x) EXPECT_EQ(0x30 + x - 53, at(x, 1));
  ImgFreePage(&page);
}

TEST(PcxReader, CountByteAtTheEndOfABufferTakesItsDataFromTheNext) {
  // The data is read in 64 KB steps from the end of the header: 65535
  // literal bytes put the count byte last in the first read.
  const uint32_t w = 1000;
  Bytes data;
  kt::Lcg rng(3);
  std::vector<uint8_t> expect;
  while (data.size() < 65535) {
    uint8_t v = static_cast<uint8_t>(rng.Next() >> 26);  // < 0xC0
    data.push_back(v);
    expect.push_back(v);
  }
  data.push_back(0xC5);
  data.push_back(0x77);
  for (int i = 0; i < 5; ++i) expect.push_back(0x77);
  uint32_t rows = static_cast<uint32_t>((expect.size() + w - 1) / w);
  while (expect.size() < size_t{rows} * w) {
    data.push_back(0x11);
    expect.push_back(0x11);
  }
  std::string path = kt::WriteTemp("edge.pcx", kt::Cat(kt::Cat(PcxHeader(8, 1, w, rows, w), data), Bytes(769, 0)));
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(path, page));
  ASSERT_EQ(rows, page.Height);
  uint32_t stride = img::RowStrideFor(w, 8);
  size_t bad = 0;
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < w; ++x) bad += page.Bits[y * stride + x] != expect[size_t{y} * w + x];
  EXPECT_EQ(0u, bad);
  ImgFreePage(&page);
}

TEST(PcxReader, FourPlanesGiveTheSamePageAsOneFourBitPlane) {
  const uint32_t w = 13, h = 3;
  std::vector<uint8_t> idx(w * h);
  for (uint32_t i = 0; i < idx.size(); ++i) idx[i] = static_cast<uint8_t>((i * 7 + i / 5) % 16);
  Bytes packed, planar;
  const uint32_t packedBpl = 8, planeBpl = 2;  // both padded past what the row needs
  for (uint32_t y = 0; y < h; ++y) {
    Bytes row(packedBpl, 0);
    for (uint32_t x = 0; x < w; ++x) row[x / 2] |= static_cast<uint8_t>(x & 1 ? idx[y * w + x] : idx[y * w + x] << 4);
    for (uint8_t v : row) {
      if (v >= 0xC0) packed.push_back(0xC1);
      packed.push_back(v);
    }
    for (uint32_t p = 0; p < 4; ++p) {
      Bytes plane(planeBpl, 0);
      for (uint32_t x = 0; x < w; ++x)
        if ((idx[y * w + x] >> p) & 1) plane[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      for (uint8_t v : plane) {
        if (v >= 0xC0) planar.push_back(0xC1);
        planar.push_back(v);
      }
    }
  }
  Bytes a = PcxHeader(4, 1, w, h, packedBpl), b = PcxHeader(1, 4, w, h, planeBpl);
  for (int i = 0; i < 48; ++i) a[16 + i] = b[16 + i] = static_cast<uint8_t>(i * 5);
  kt::Rgb one = kt::LoadRgb(kt::WriteTemp("packed.pcx", kt::Cat(a, packed)));
  kt::Rgb four = kt::LoadRgb(kt::WriteTemp("planar.pcx", kt::Cat(b, planar)));
  KT_EXPECT_SAME_PIXELS(one, four);
  ASSERT_EQ(w, one.width);
  // Pixel 1 of row 0 has index 7: header entry 7 is (105, 110, 115).
  EXPECT_EQ(105, one.at(1, 0)[0]);
  EXPECT_EQ(115, one.at(1, 0)[2]);
}

TEST(PcxReader, TwoBitPixelsGiveTheSamePageAsTwoBitPlanes) {
  // netpbm's packed form of 4 colours (2 bits x 1 plane) and its plane form
  // (1 bit x 2 planes) of one image, rows of 11 pixels padded.
  const uint32_t w = 11, h = 2;
  Bytes packed, planar;
  for (uint32_t y = 0; y < h; ++y) {
    Bytes row(4, 0), planes(2 * 2, 0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = (x * 3 + y) % 4;
      row[x / 4] |= static_cast<uint8_t>(v << (6 - 2 * (x % 4)));
      for (uint32_t p = 0; p < 2; ++p)
        if ((v >> p) & 1) planes[p * 2 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    for (uint8_t v : row) packed.insert(packed.end(), {0xC1, v});
    for (uint8_t v : planes) planar.insert(planar.end(), {0xC1, v});
  }
  Bytes a = PcxHeader(2, 1, w, h, 4), b = PcxHeader(1, 2, w, h, 2);
  for (int i = 0; i < 48; ++i) a[16 + i] = b[16 + i] = static_cast<uint8_t>(i * 5);
  kt::Rgb two = kt::LoadRgb(kt::WriteTemp("two.pcx", kt::Cat(a, packed)));
  ASSERT_EQ(w, two.width);
  KT_EXPECT_SAME_PIXELS(kt::LoadRgb(kt::WriteTemp("planes.pcx", kt::Cat(b, planar))), two);
  // Pixel 1 of row 0 has index 3: header entry 3 is (45, 50, 55).
  EXPECT_EQ((Bytes{45, 50, 55}), Bytes(two.at(1, 0), two.at(1, 0) + 3));
}

TEST(PcxReader, PaddingIsDiscardedAndZeroBytesPerLineIsComputed) {
  // 24-bit, 3 pixels, 5 bytes per plane: the 2 padding bytes of each plane
  // must not shift the planes.
  Bytes data;
  for (int y = 0; y < 2; ++y)
    for (int p = 0; p < 3; ++p)
      for (int x = 0; x < 5; ++x) data.push_back(x < 3 ? static_cast<uint8_t>(0x10 * (p + 1) + x + y) : 0xAA);
  kt::Rgb img = kt::LoadRgb(kt::WriteTemp("pad.pcx", kt::Cat(PcxHeader(8, 3, 3, 2, 5), data)));
  ASSERT_EQ(3u, img.width);
  EXPECT_EQ((Bytes{0x12, 0x22, 0x32}), Bytes(img.at(2, 0), img.at(2, 0) + 3));
  EXPECT_EQ((Bytes{0x11, 0x21, 0x31}), Bytes(img.at(0, 1), img.at(0, 1) + 3));
  // Bytes per line 0: (3 x 8 + 7) / 8 = 3 bytes per plane.
  Bytes tight;
  for (int p = 0; p < 3; ++p)
    for (int x = 0; x < 3; ++x) tight.push_back(static_cast<uint8_t>(0x10 * (p + 1) + x));
  img = kt::LoadRgb(kt::WriteTemp("zero.pcx", kt::Cat(PcxHeader(8, 3, 3, 1, 0), tight)));
  ASSERT_EQ(3u, img.width);
  EXPECT_EQ((Bytes{0x12, 0x22, 0x32}), Bytes(img.at(2, 0), img.at(2, 0) + 3));
  // 1 bit, 9 pixels, 4 bytes per line: the padding bytes are dropped.
  Bytes mono = {0x00, 0x7F, 0xC1, 0xEE, 0x12, 0xFF, 0x80, 0x34, 0x56};
  kt::Rgb m = kt::LoadRgb(kt::WriteTemp("mono.pcx", kt::Cat(PcxHeader(1, 1, 9, 2, 4), Bytes(mono.begin(), mono.end()))));
  ASSERT_EQ(9u, m.width);
  EXPECT_EQ(0, m.at(0, 0)[0]);
  EXPECT_EQ(0, m.at(8, 0)[0]);
  EXPECT_EQ(255, m.at(0, 1)[0]);
  EXPECT_EQ(255, m.at(8, 1)[0]);
  // Padding far beyond a 4096-byte line: 5000 bytes per line for 9 pixels.
  Bytes wide;
  for (int y = 0; y < 2; ++y) {
    wide.insert(wide.end(), {static_cast<uint8_t>(y ? 0x00 : 0x7F), 0x7F});
    wide.insert(wide.end(), 4998, 0x55);
  }
  m = kt::LoadRgb(kt::WriteTemp("wide.pcx", kt::Cat(PcxHeader(1, 1, 9, 2, 5000), wide)));
  ASSERT_EQ(9u, m.width);
  EXPECT_EQ(0, m.at(0, 0)[0]);
  EXPECT_EQ(255, m.at(1, 0)[0]);
  EXPECT_EQ(0, m.at(8, 0)[0]);
  EXPECT_EQ(0, m.at(7, 1)[0]);
}

TEST(PcxReader, StoredRowsGiveTheSamePageAsRunLengthRows) {
  // Encoding 0 (GraphicsMagick writes it) stores the planes' bytes as they
  // are, values of 0xC0 and above included; padding is dropped as usual.
  struct Layout {
    uint8_t bits, planes;
    uint32_t bytesPerLine;
  };
  const Layout layouts[] = {{1, 1, 2}, {4, 1, 6}, {1, 4, 2}, {8, 1, 12}, {8, 3, 11}};
  const uint32_t w = 11, h = 3;
  for (const Layout& l : layouts) {
    SCOPED_TRACE(std::to_string(l.bits) + " bits x " + std::to_string(l.planes));
    Bytes rows, runs;
    kt::Lcg rng(l.bits * 10u + l.planes);
    for (uint32_t i = 0; i < l.bytesPerLine * l.planes * h; ++i) {
      uint8_t v = static_cast<uint8_t>(rng.Next() >> 24);
      rows.push_back(v);
      if (v >= 0xC0) runs.push_back(0xC1);
      runs.push_back(v);
    }
    Bytes tail;
    if (l.bits == 8 && l.planes == 1) {
      tail.assign(769, 0x0C);
      for (size_t i = 1; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 7);
    }
    Bytes stored = PcxHeader(l.bits, l.planes, w, h, l.bytesPerLine), coded = stored;
    stored[2] = 0;
    kt::Rgb want = kt::LoadRgb(kt::WriteTemp("coded.pcx", kt::Cat(kt::Cat(coded, runs), tail)));
    kt::Rgb got = kt::LoadRgb(kt::WriteTemp("stored.pcx", kt::Cat(kt::Cat(stored, rows), tail)));
    ASSERT_EQ(w, got.width);
    KT_EXPECT_SAME_PIXELS(want, got);
    Bytes cut = kt::Cat(stored, Bytes(rows.begin(), rows.end() - 1));
    EXPECT_EQ(IMG_BAD_DATA, kt::LoadResult(kt::WriteTemp("cut.pcx", cut)));
  }
}

TEST(PcxReader, AnAlphaPlaneIsDropped) {
  // Four 8-bit planes (red, green, blue, alpha) give the page of the first three.
  Bytes rgb, rgba;
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t p = 0; p < 4; ++p)
      for (uint32_t x = 0; x < 3; ++x) {
        const uint8_t v = static_cast<uint8_t>(p == 3 ? 0x55 + x : 0x10 * p + x + 3 * y);
        if (p < 3) rgb.push_back(v);
        rgba.push_back(v);
      }
  kt::Rgb want = kt::LoadRgb(kt::WriteTemp("rgb.pcx", kt::Cat(PcxHeader(8, 3, 3, 2, 3), rgb)));
  kt::Rgb got = kt::LoadRgb(kt::WriteTemp("rgba.pcx", kt::Cat(PcxHeader(8, 4, 3, 2, 3), rgba)));
  ASSERT_EQ(3u, got.width);
  KT_EXPECT_SAME_PIXELS(want, got);
  EXPECT_EQ((Bytes{0x02, 0x12, 0x22}), Bytes(got.at(2, 0), got.at(2, 0) + 3));
}

TEST(PcxReader, BadHeadersAndShortData) {
  Bytes eight = kt::Cat(PcxHeader(8, 1, 4, 2, 4), Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  Bytes backwards = PcxHeader(8, 1, 4, 2, 4);
  backwards[4] = 9;  // x min 9, x max 3
  Bytes zeroHigh = PcxHeader(8, 1, 4, 2, 4);
  zeroHigh[10] = 0xFF;  // y max 0xFFFF: a height of 65536 is 0 in 16 bits
  zeroHigh[11] = 0xFF;
  struct Case {
    const char* what;
    Bytes file;
    ImgResult want;
  };
  const Case cases[] = {
      {"x max below x min", kt::Cat(backwards, Bytes(8, 1)), IMG_BAD_HEADER},
      {"height 65536", kt::Cat(zeroHigh, Bytes(8, 1)), IMG_BAD_HEADER},
      {"bytes per line too small", kt::Cat(PcxHeader(8, 1, 4, 2, 3), Bytes(8, 1)), IMG_BAD_HEADER},
      {"1-bit bytes per line too small", kt::Cat(PcxHeader(1, 1, 17, 2, 2), Bytes(8, 1)), IMG_BAD_HEADER},
      {"2 bits x 2 planes", kt::Cat(PcxHeader(2, 2, 4, 2, 1), Bytes(8, 1)), IMG_BAD_HEADER},
      {"8 bits x 2 planes", kt::Cat(PcxHeader(8, 2, 4, 2, 4), Bytes(32, 1)), IMG_BAD_HEADER},
      {"8-bit data ends", Bytes(eight.begin(), eight.end() - 3), IMG_BAD_DATA},
      {"24-bit data ends in a run", kt::Cat(PcxHeader(8, 3, 4, 2, 4), Bytes{0xD0}), IMG_BAD_DATA},
      {"1-bit data ends", kt::Cat(PcxHeader(1, 1, 16, 3, 2), Bytes{0xC4, 0x00}), IMG_BAD_DATA},
      {"header only", PcxHeader(8, 1, 4, 2, 4), IMG_BAD_DATA},
      {"good", eight, IMG_OK},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.want, kt::LoadResult(kt::WriteTemp("bad.pcx", k.file)));
  }
}

TEST(PcxReader, DataTooShortForThePageFailsBeforeAllocating) {
  // 16000 x 16000 at 8 bits with 10 bytes of data: refused without asking
  // for the 256 MB page (an allocation would fail here with -2).
  std::string path = kt::WriteTemp("huge.pcx", kt::Cat(PcxHeader(8, 1, 16000, 16000, 16000), Bytes(10, 0xFF)));
  EXPECT_EQ(IMG_BAD_DATA, kt::LoadWithOneAllocation(path));
}

TEST(PcxReader, EightBitWithoutPaletteIsGrey) {
  kt::Rgb img = kt::LoadRgb(kt::WriteTemp("grey.pcx", kt::Cat(PcxHeader(8, 1, 2, 1, 2), Bytes{0x10, 0x80})));
  ASSERT_EQ(2u, img.width);
  EXPECT_EQ((Bytes{0x10, 0x10, 0x10}), Bytes(img.at(0, 0), img.at(0, 0) + 3));
  EXPECT_EQ((Bytes{0x80, 0x80, 0x80}), Bytes(img.at(1, 0), img.at(1, 0) + 3));
}

TEST(PcxReader, ResolutionComesFromDetectionOnly) {
  // PCX: detection runs in every load, so the header's resolution is used.
  PageBitmap page{};
  std::string pcx = kt::WriteTemp("r.pcx", kt::Cat(PcxHeader(1, 1, 8, 1, 1, 300), Bytes{0xAA}));
  ASSERT_EQ(IMG_OK, kt::Load(pcx, page));
  EXPECT_EQ(300u, page.XResolution);
  ImgFreePage(&page);

  // netpbm stores the image's width and height in the resolution words: a
  // 1-bit 64 x 3 image taken at 64 x 3 dpi would have its lines doubled.
  Bytes sized = PcxHeader(1, 1, 64, 3, 8, 64);
  kt::SetLe16(sized, 14, 3);
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("sized.pcx", kt::Cat(sized, Bytes(24, 0x55))), page));
  EXPECT_EQ(3u, page.Height);
  EXPECT_EQ(200u, page.XResolution);
  ImgFreePage(&page);

  // DCX of two pages at 300 dpi.
  Bytes p1 = kt::Cat(PcxHeader(1, 1, 8, 1, 1, 300), Bytes{0xAA});
  Bytes p2 = kt::Cat(PcxHeader(8, 1, 3, 1, 3, 300), Bytes{1, 2, 3});
  Bytes table(16, 0);
  uint32_t offs[3] = {987654321u, 16, static_cast<uint32_t>(16 + p1.size())};
  std::memcpy(table.data(), offs, sizeof offs);
  std::string dcx = kt::WriteTemp("r.dcx", kt::Cat(kt::Cat(table, p1), p2));
  // A load that runs detection itself takes detection's value...
  FileInfo info{};
  std::strncpy(info.FileName, dcx.c_str(), kMaxPathLength);
  info.CurrentPage = 2;
  ASSERT_EQ(IMG_OK, ImgLoadPage(&info, &page));
  EXPECT_EQ(3u, page.Width);
  EXPECT_EQ(300u, page.XResolution);
  ImgFreePage(&page);
  ImgFreePageTable(&info);
  // ... a page loaded after a query gets the defaults.
  ASSERT_EQ(IMG_OK, kt::Load(dcx, page, 2));
  EXPECT_EQ(8u, page.BitsPerPixel);
  EXPECT_EQ(200u, page.XResolution);
  ImgFreePage(&page);
  // A first page that stores the screen width 640 gives no resolution.
  Bytes s1 = kt::Cat(PcxHeader(1, 1, 8, 1, 1, 640), Bytes{0xAA});
  std::string screen = kt::WriteTemp("s.dcx", kt::Cat(kt::Cat(table, s1), p2));
  info = FileInfo{};
  std::strncpy(info.FileName, screen.c_str(), kMaxPathLength);
  info.CurrentPage = 1;
  ASSERT_EQ(IMG_OK, ImgLoadPage(&info, &page));
  EXPECT_EQ(200u, page.XResolution);
  ImgFreePage(&page);
  ImgFreePageTable(&info);
}

TEST(PcxReader, AllocationFailureIsNoMemory) {
  PageBitmap page = kt::PageFromRgb(Gradient(50, 20, 2), 24);
  std::string path = kt::TempPath("a.pcx");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_PCX));
  ImgFreePage(&page);
  for (long n = 0; n < 3; ++n) {
    ImgResult r = kt::LoadResultAfterAllocations(path, n);
    EXPECT_TRUE(r == IMG_NO_MEMORY || r == IMG_OK) << r;
  }
}

TEST(PcxReader, EveryTruncationAndMutationEndsCleanly) {
  PageBitmap src = kt::MakeIndexedPage(19, 7, 8, std::vector<uint8_t>(768, 3),
                                       [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * y); });
  Bytes good = kt::SaveBytes(src, FT_PCX, "good.pcx");
  ImgFreePage(&src);
  PageBitmap one = kt::MakeFaxLikePage(61, 9, 4);
  Bytes goodDcx = kt::SaveBytes(one, FT_DCX, "good.dcx");
  ImgFreePage(&one);
  for (const Bytes& file : {good, goodDcx}) {
    for (size_t n = 0; n < file.size(); ++n) kt::LoadResult(kt::WriteTemp("cut", Bytes(file.begin(), file.begin() + n)));
    kt::Lcg rng(7);
    for (int i = 0; i < 150; ++i) {
      Bytes m = file;
      for (int k = 0; k < 3; ++k) m[rng.Next() % std::min<size_t>(m.size(), 160)] = static_cast<uint8_t>(rng.Next() >> 24);
      kt::LoadResult(kt::WriteTemp("mut", m));
    }
  }
}

}  // namespace
