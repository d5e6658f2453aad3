// Targa: files from Pillow and GraphicsMagick load pixel-exact, our files load
// pixel-exact in Pillow, the writers' packets, and broken files.
//
// NOTE: ImageMagick 6 writes run-length rows top row first under a header
// that says bottom-left, so it is no oracle for Targa.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 18 header bytes with the 16-bit fields low byte first, so a width of 300 becomes
// 0x2C, 0x01. Larger values lose their upper bits without notice. The ID length in byte 0 stays 0,
// and a test that wants an ID field sets it afterwards. Descriptor 0 means bottom row first, 0x20
// top row first.
Bytes TgaHeader(uint8_t type, uint32_t w, uint32_t h, uint8_t depth, uint8_t descriptor = 0, uint8_t mapType = 0,
                uint32_t first = 0, uint32_t length = 0, uint8_t entryBits = 0) {
  Bytes b(18, 0);
  b[1] = mapType;
  b[2] = type;
  b[3] = static_cast<uint8_t>(first);
  b[4] = static_cast<uint8_t>(first >> 8);
  b[5] = static_cast<uint8_t>(length);
  b[6] = static_cast<uint8_t>(length >> 8);
  b[7] = entryBits;
  b[12] = static_cast<uint8_t>(w);
  b[13] = static_cast<uint8_t>(w >> 8);
  b[14] = static_cast<uint8_t>(h);
  b[15] = static_cast<uint8_t>(h >> 8);
  b[16] = depth;
  b[17] = descriptor;
  return b;
}

// What a grey image becomes: white from 128 up.
kt::Rgb Thresholded(kt::Rgb img) {
  // Each channel byte is judged by itself, so the result is pure black and white only for input
  // whose three channels are equal, as they are in a decoded grey image.
  for (auto& v : img.px) v = v >= 128 ? 255 : 0;
  return img;
}

// The generator advances once for each pixel, including those that ignore its value, so the same
// size and seed give the same picture.
kt::Rgb Picture(uint32_t w, uint32_t h, uint32_t seed) {
  kt::Rgb img;
  img.width = w;
  img.height = h;
  img.px.resize(size_t{w} * h * 3);
  kt::Lcg rng(seed);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* p = img.at(x, y);
      bool flat = (x / 7 + y / 2) % 3 != 0;  // runs for the run-length coders
      uint32_t n = rng.Next();
      // The cast wraps: row 21 gives 249, but row 22 gives 258, which is stored as 2.
      p[0] = flat ? static_cast<uint8_t>(60 + y * 9) : static_cast<uint8_t>(n >> 24);
      p[1] = flat ? 128 : static_cast<uint8_t>(n >> 16);
      p[2] = flat ? static_cast<uint8_t>(x * 3) : static_cast<uint8_t>(n >> 8);
    }
  return img;
}

// One source picture is written by both programs, giving 23 files. Pillow then decodes them all as
// the reference, and our loader must match it in pixels as well as in the expected page depth.
TEST(TargaPeers, PillowAndGraphicsMagickFilesLoadPixelExact) {
  KT_REQUIRE_PILLOW();
  KT_REQUIRE_TOOL("gm");
  // The slash belongs to d because both this test and the Python script join directory and file
  // name by plain concatenation.
  std::string d = kt::TempDir() + "/";
  kt::WriteBytes(d + "src.ppm", kt::WritePpm(Picture(45, 23, 1)));
  // Pillow: every mode, both codings, both origins.
  std::string py =
      "from PIL import Image\nimport sys\nd = sys.argv[1]\nsrc = Image.open(d + 'src.ppm')\n"
      "ims = {'P': src.convert('P'), 'RGB': src, 'RGBA': src.convert('RGBA'), 'L': src.convert('L')}\n"
      "ims['RGBA'].putalpha(77)\n"
      "for mode, im in ims.items():\n"
      "    for rle in (0, 1):\n"
      "        for orient in (-1, 1):\n"
      "            name = 'pil-%s-%d-%d.tga' % (mode, rle, orient)\n"
      "            im.save(d + name, compression='tga_rle' if rle else None, orientation=orient)\n"
      "for orient in (-1, 1):\n"  // 1-bit rows; Pillow cannot read back its own run-length ones
      "    src.convert('1').save(d + 'pil-1-0-%d.tga' % orient, orientation=orient)\n";
  kt::WriteBytes(d + "make.py", Bytes(py.begin(), py.end()));
  ASSERT_EQ(0, kt::Run(std::string(kt::kPython) + " " + kt::Q(d + "make.py") + " " + kt::Q(d)));
  // GraphicsMagick writes uncompressed files, bottom row first.
  const char* gm[][2] = {{"-type palette", "gm-8.tga"},
                         {"", "gm-24.tga"},
                         {"-matte", "gm-32.tga"},
                         {"-type grayscale", "gm-grey.tga"},
                         {"-type bilevel", "gm-1.tga"}};
  for (auto& g : gm)
    ASSERT_EQ(0, kt::Run("gm convert " + kt::Q(d + "src.ppm") + " " + g[0] + " " + kt::Q("tga:" + d + g[1])));

  struct Case {
    std::string file;
    uint32_t depth;
    uint8_t type;
  };
  std::vector<Case> cases;
  // The second value is the depth of the page after loading, not of the file: RGBA loses its alpha
  // and becomes 24-bit, and 8-bit grey becomes a 1-bit page.
  const std::pair<const char*, uint32_t> modes[] = {{"P", 8}, {"RGB", 24}, {"RGBA", 24}, {"L", 1}};
  for (auto [mode, depth] : modes)
    for (int rle = 0; rle < 2; ++rle)
      for (int orient : {-1, 1}) {
        // Types 1, 2 and 3 are colour-mapped, true colour and grey, and 8 more marks run-length
        // coding. So P gives 1 or 9, RGB and RGBA give 2 or 10, and L gives 3 or 11.
        uint8_t type = static_cast<uint8_t>((depth == 8 ? 1 : depth == 24 ? 2 : 3) + 8 * rle);
        char name[64];
        std::snprintf(name, sizeof name, "pil-%s-%d-%d.tga", mode, rle, orient);
        cases.push_back({name, depth, type});
      }
  cases.push_back({"gm-8.tga", 8, 1});
  cases.push_back({"gm-24.tga", 24, 2});
  cases.push_back({"gm-32.tga", 24, 2});
  cases.push_back({"gm-grey.tga", 1, 3});
  // The double dash is the name's separator followed by orientation -1.
  cases.push_back({"pil-1-0--1.tga", 1, 3});
  cases.push_back({"pil-1-0-1.tga", 1, 3});
  cases.push_back({"gm-1.tga", 1, 3});
  std::vector<std::string> paths;
  for (const Case& k : cases) paths.push_back(d + k.file);
  // The results come back in the order of the paths, so index i stands for the same file in cases,
  // paths and oracle.
  std::vector<kt::Rgb> oracle = kt::PillowDecodeAll(paths);
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.file);
    Bytes file = kt::ReadBytes(paths[i]);
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(k.type, file[2]);  // the oracle really wrote that kind of file
    // An 8-bit grey file also loads as a 1-bit page, so the page depth could not show that these
    // files really hold 1-bit rows. The depth byte of the file can.
    if (k.file.rfind("pil-1-", 0) == 0 || k.file == "gm-1.tga") {
      EXPECT_EQ(1, file[16]) << "1-bit rows";
    }
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(paths[i], page));
    EXPECT_EQ(k.depth, page.BitsPerPixel);
    kt::Rgb ours = kt::PageToRgb(page);
    ImgFreePage(&page);
    // Pillow keeps the grey levels while our page holds black and white, so the reference goes
    // through the same threshold first. It changes nothing where Pillow already returns just 0 and
    // 255.
    KT_EXPECT_SAME_PIXELS(ours, k.depth == 1 ? Thresholded(oracle[i]) : oracle[i]);
  }
}

// Each page is saved in both codings and read back by our own loader first, which tells a fault in
// the round trip from a disagreement with Pillow. Pillow runs once, after the loop, on all files
// together.
TEST(TargaPeers, OurFilesLoadPixelExactInPillow) {
  KT_REQUIRE_PILLOW();
  std::vector<uint8_t> pal(768);
  // The three bytes of an entry differ, for example 112, 149, 186 for entry 1, so a swapped
  // channel order shows up in the comparison.
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 37 + i / 3);
  // Each page is wider than the 128 pixels one packet can hold, so a run-length row takes several
  // packets. The width of 131 also leaves three pixels in the last byte of a 1-bit row.
  std::vector<PageBitmap> pages = {
      kt::MakeFaxLikePage(1000, 40, 2),
      kt::MakeOneBitPage(131, 9, [](uint32_t x, uint32_t y) { return x >= 120 || (x + y) % 5 == 0; }),
      kt::MakeIndexedPage(300, 21, 8, pal, [](uint32_t x, uint32_t y) { return (x / 3 + y * 7) % 256; }),
      kt::PageFromRgb(Picture(301, 17, 3), 24),
  };
  std::vector<std::string> paths;
  std::vector<kt::Rgb> want;
  for (size_t i = 0; i < pages.size(); ++i) {
    for (int32_t type : {FT_TARGA, FT_TARGA_RLE}) {
      std::string path = kt::TempPath("ours" + std::to_string(i) + "-" + std::to_string(type) + ".tga");
      ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &pages[i], type));
      paths.push_back(path);
      want.push_back(kt::PageToRgb(pages[i]));
      KT_EXPECT_SAME_PIXELS(want.back(), kt::LoadRgb(path));
    }
    // The expected pixels were copied out by PageToRgb above, so the page is not needed when
    // Pillow's results arrive.
    ImgFreePage(&pages[i]);
  }
  std::vector<kt::Rgb> theirs = kt::PillowDecodeAll(paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    KT_EXPECT_SAME_PIXELS(want[i], theirs[i]);
  }
}

// ---------------------------------------------------------------------------
// Writers

// The pixel data of a one-row page written run-length encoded.
Bytes RlePixels(PageBitmap page) {
  Bytes f = kt::SaveBytes(page, FT_TARGA_RLE, "row.tga");
  // An 8-bit page has its full map of 256 x 3 bytes between the header and the pixels; other
  // depths have none.
  size_t skip = 18 + (page.BitsPerPixel == 8 ? 768 : 0);
  // The page is used up here. The packet cases below free nothing themselves, so a caller must not
  // touch its page afterwards.
  ImgFreePage(&page);
  // A file too short to hold header and map gives an empty result, which fails the comparison
  // instead of forming a reversed iterator range.
  return f.size() < skip ? Bytes{} : Bytes(f.begin() + static_cast<long>(skip), f.end());
}

// The row's values become palette indexes and are expected unchanged in the file, so the palette
// can be all black.
PageBitmap EightBitRow(const Bytes& row) {
  return kt::MakeIndexedPage(static_cast<uint32_t>(row.size()), 1, 8, std::vector<uint8_t>(768, 0),
                             [&](uint32_t x, uint32_t) { return row[x]; });
}

// A packet starts with a byte whose low seven bits hold the pixel count less one. With the top bit
// set, one pixel follows and is repeated; otherwise that many pixels follow. The expected bytes
// fix exactly how the writer splits a row, which is stricter than asking that the row can be
// decoded.
TEST(TargaWriter, PacketsOfOneRow) {
  Bytes white1728;
  // 1728 pixels are 13 full runs of 128, which make 1664, and one run of 64, whose first byte is
  // 0x80 + 63 = 0xBF.
  for (int i = 0; i < 13; ++i) white1728.insert(white1728.end(), {0xFF, 0xFF});
  white1728.insert(white1728.end(), {0xBF, 0xFF});
  Bytes raw130;  // 130 different pixels: a full raw packet, then 1 + 1
  Bytes raw130coded = {0x7F};
  for (int i = 0; i < 130; ++i) raw130.push_back(static_cast<uint8_t>(i));
  for (int i = 0; i < 128; ++i) raw130coded.push_back(static_cast<uint8_t>(i));
  // The last pixel gets a packet of its own even after other single pixels, just as 1, 2, 3 is
  // coded as a raw pair and then a lone 3.
  raw130coded.insert(raw130coded.end(), {0x00, 128, 0x00, 129});
  struct Case {
    const char* what;
    PageBitmap page;
    Bytes coded;
  };
  // Runs longer than 128 are split: 200 equal pixels become 128 + 72, so 0xFF and then 0xC7, and
  // 129 leave a run of one, 0x80. Pages of 1 bit are coded as grey bytes, 0xFF for white and 0x00
  // for black: 130 black and 170 white pixels give runs of 128, 2, 128 and 42.
  std::vector<Case> cases = {
      {"run then single", EightBitRow({5, 5, 5, 7}), {0x82, 5, 0x00, 7}},
      {"no pairs", EightBitRow({1, 2, 3}), {0x01, 1, 2, 0x00, 3}},
      {"raw then run", EightBitRow({1, 2, 3, 3}), {0x01, 1, 2, 0x81, 3}},
      {"200 equal", EightBitRow(Bytes(200, 9)), {0xFF, 9, 0xC7, 9}},
      {"129 equal", EightBitRow(Bytes(129, 4)), {0xFF, 4, 0x80, 4}},
      {"single pixel", EightBitRow({42}), {0x00, 42}},
      {"130 different", EightBitRow(raw130), raw130coded},
      {"two different 24-bit pixels",
       kt::MakeRgbPage(2, 1, [](uint32_t x, uint32_t) { return x ? 0x445566u : 0x112233u; }),
       {0x00, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44}},
      {"1728 white", kt::MakeOneBitPage(1728, 1, [](uint32_t, uint32_t) { return false; }), white1728},
      {"ends black", kt::MakeOneBitPage(10, 1, [](uint32_t x, uint32_t) { return x >= 7; }), {0x86, 0xFF, 0x82, 0x00}},
      {"starts black", kt::MakeOneBitPage(300, 1, [](uint32_t x, uint32_t) { return x < 130; }),
       {0xFF, 0x00, 0x81, 0x00, 0xFF, 0xFF, 0xA9, 0xFF}},
  };
  for (Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.coded, RlePixels(k.page));
  }
}

TEST(TargaWriter, HeadersAndUncompressedRows) {
  PageBitmap one = kt::MakeOneBitPage(10, 2, [](uint32_t x, uint32_t y) { return y == 0 && x >= 7; });
  Bytes f = kt::SaveBytes(one, FT_TARGA, "one.tga");
  Bytes fr = kt::SaveBytes(one, FT_TARGA_RLE, "oner.tga");
  ImgFreePage(&one);
  // A 1-bit page is written as 8-bit grey, hence type 3 and depth 8. Bytes 12 to 15 hold the size
  // of 10 x 2, and 0x20 says that the top row comes first.
  EXPECT_EQ((Bytes{0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 2, 0, 8, 0x20}), Bytes(f.begin(), f.begin() + 18));
  EXPECT_EQ(11, fr[2]);
  // The top row first; a line that ends black gives exactly Width bytes.
  Bytes rows = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  rows.insert(rows.end(), 10, 0xFF);
  EXPECT_EQ(rows, Bytes(f.begin() + 18, f.end()));

  std::vector<uint8_t> pal(768, 0);
  // Bytes 765 to 767 are entry 255. Finding them at the end of the map shows that the whole
  // palette is written, although the page uses just six of the indexes.
  pal[765] = 1;
  pal[766] = 2;
  pal[767] = 3;
  PageBitmap eight = kt::MakeIndexedPage(3, 2, 8, pal, [](uint32_t x, uint32_t y) { return x + 10 * y; });
  f = kt::SaveBytes(eight, FT_TARGA, "eight.tga");
  fr = kt::SaveBytes(eight, FT_TARGA_RLE, "eightr.tga");
  ImgFreePage(&eight);
  // Bytes 5 and 6, 0 and 1, are the map length of 256 with the low byte first, and 24 is the size
  // of an entry in bits.
  EXPECT_EQ((Bytes{0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 3, 0, 2, 0, 8, 0x20}), Bytes(f.begin(), f.begin() + 18));
  // The comparisons below take fixed offsets into the file, so a wrong size has to end the test
  // here.
  ASSERT_EQ(18u + 768 + 6, f.size());
  EXPECT_EQ((Bytes{1, 2, 3}), Bytes(f.begin() + 18 + 765, f.begin() + 18 + 768));  // as stored: blue, green, red
  EXPECT_EQ((Bytes{0, 1, 2, 10, 11, 12}), Bytes(f.begin() + 18 + 768, f.end()));
  EXPECT_EQ(9, fr[2]);

  PageBitmap rgb = kt::MakeRgbPage(2, 1, [](uint32_t x, uint32_t) { return 0x010203u * (x + 1); });
  f = kt::SaveBytes(rgb, FT_TARGA, "rgb.tga");
  fr = kt::SaveBytes(rgb, FT_TARGA_RLE, "rgbr.tga");
  ImgFreePage(&rgb);
  EXPECT_EQ((Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0x20}), Bytes(f.begin(), f.begin() + 18));
  // The second pixel is 0x010203 x 2 = 0x020406, stored as blue 6, green 4, red 2. The two pixels
  // take six bytes, so the row has no padding.
  EXPECT_EQ((Bytes{3, 2, 1, 6, 4, 2}), Bytes(f.begin() + 18, f.end()));
  EXPECT_EQ(10, fr[2]);
}

TEST(TargaWriter, PagesTallerThanTheHeaderCanSayAreRefused) {
  // The header's 16-bit fields end at 65535 lines.
  PageBitmap tall = kt::MakeOneBitPage(8, 65536, [](uint32_t, uint32_t) { return false; });
  std::string path = kt::TempPath("tall");
  // A height of 65536 would be stored as 0 in 16 bits, so the save has to fail rather than write a
  // header that lies.
  for (int32_t type : {FT_TARGA, FT_TARGA_RLE}) EXPECT_EQ(IMG_BAD_HEADER, ImgSavePage(path.c_str(), &tall, type));
  ImgFreePage(&tall);
  EXPECT_TRUE(kt::ReadBytes(path).empty());
}

// The uncompressed pixels alone take 300 x 300 x 3 = 270000 bytes, so the limit of 70000 strikes
// in the middle of the image, after the header and many rows have gone out.
TEST(TargaWriter, FullDiskIsAnError) {
  PageBitmap page = kt::PageFromRgb(Picture(300, 300, 4), 24);
  std::string path = kt::TempPath("full.tga");
  for (int32_t type : {FT_TARGA, FT_TARGA_RLE}) {
    img::testing::FailWritesAfter(70000);
    EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, type));
    // The limit is lifted straight after the save, so that it cannot reach into later writes.
    img::testing::FailWritesAfter(-1);
  }
  ImgFreePage(&page);
  // A failed save must not leave a partial file that looks like an image.
  EXPECT_TRUE(kt::ReadBytes(path).empty());
}

// ---------------------------------------------------------------------------
// Reader details on hand-made files

TEST(TargaReader, GreyThresholdAndBothOrigins) {
  // The first three bytes are the lower row, so 127 is expected at (0, 1) and 255 at (0, 0).
  Bytes rows = {127, 128, 0, 255, 200, 3};  // 3 x 2, bottom row first
  kt::Rgb bottom = kt::LoadRgb(kt::WriteTemp("b.tga", kt::Cat(TgaHeader(3, 3, 2, 8), rows)));
  Bytes flipped = {255, 200, 3, 127, 128, 0};
  kt::Rgb top = kt::LoadRgb(kt::WriteTemp("t.tga", kt::Cat(TgaHeader(3, 3, 2, 8, 0x20), flipped)));
  KT_EXPECT_SAME_PIXELS(bottom, top);
  ASSERT_EQ(3u, bottom.width);
  EXPECT_EQ(0, bottom.at(0, 1)[0]);    // 127 is black
  EXPECT_EQ(255, bottom.at(1, 1)[0]);  // 128 is white
  EXPECT_EQ(255, bottom.at(0, 0)[0]);
  // The same for run-length grey and for 24-bit rows.
  kt::Rgb rle = kt::LoadRgb(kt::WriteTemp("r.tga", kt::Cat(TgaHeader(11, 3, 2, 8), {0x02, 127, 128, 0, 0x82, 255})));
  kt::Rgb want = bottom;
  // In the run-length file the upper row is a run of three 255s, while the raw file has 255, 200,
  // 3 there. Six bytes set pixels 1 and 2 of that row to white, which makes up the difference.
  std::memset(want.at(1, 0), 255, 6);
  KT_EXPECT_SAME_PIXELS(want, rle);
  // Grey and alpha (Pillow's LA images), raw and run-length: the grey byte
  // decides, never the alpha.
  Bytes la = {127, 255, 128, 0, 0, 255, 255, 0, 200, 200, 3, 255};
  KT_EXPECT_SAME_PIXELS(bottom, kt::LoadRgb(kt::WriteTemp("la.tga", kt::Cat(TgaHeader(3, 3, 2, 16), la))));
  // A pixel is two bytes here, so the run packet repeats the pair 255, 0. White with alpha 0 must
  // stay white.
  Bytes laRle = {0x02, 127, 255, 128, 0, 0, 255, 0x82, 255, 0};
  KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(kt::WriteTemp("lar.tga", kt::Cat(TgaHeader(11, 3, 2, 16), laRle))));
  Bytes bgr = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes bgrTop = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  KT_EXPECT_SAME_PIXELS(kt::LoadRgb(kt::WriteTemp("c.tga", kt::Cat(TgaHeader(2, 2, 2, 24), bgr))),
                        kt::LoadRgb(kt::WriteTemp("d.tga", kt::Cat(TgaHeader(2, 2, 2, 24, 0x20), bgrTop))));
}

// The page has 20 x 7 = 140 pixels, filled exactly by 10 raw ones, the run of 128 and 2 more raw
// ones. The lone pixels after the run show that the decoder resumes at the right column.
TEST(TargaReader, PacketsRunAcrossRows) {
  // 20 pixels per row; a run of 128 that starts 10 before the end of row 0
  // gives 10 there, 20 in rows 1..5 and 18 in row 6.
  Bytes data = {0x09};
  for (int i = 0; i < 10; ++i) data.push_back(static_cast<uint8_t>(i));
  data.insert(data.end(), {0xFF, 0x55, 0x01, 0x60, 0x61});
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("p.tga", kt::Cat(TgaHeader(9, 20, 7, 8, 0x20, 1, 0, 256, 24),
                                                 kt::Cat(Bytes(768, 0), data))),
                             page));
  auto at = [&](uint32_t x, uint32_t y) { return page.Bits[y * 20 + x]; };
  for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(x, at(x, 0));
  // The raw pixels are 0 to 9, 0x60 and 0x61, so a count of 0x55 finds pixels of the run and
  // nothing else.
  size_t run = 0;
  for (uint32_t y = 0; y < 7; ++y)
    for (uint32_t x = 0; x < 20; ++x) run += at(x, y) == 0x55;
  EXPECT_EQ(128u, run);
  EXPECT_EQ(0x55, at(17, 6));
  EXPECT_EQ(0x60, at(18, 6));
  EXPECT_EQ(0x61, at(19, 6));
  ImgFreePage(&page);
}

TEST(TargaReader, LongPacketStreamsLoadLikeTheirUncompressedRows) {
  // Streams of random packets, mostly of up to 16 pixels as a photo's are,
  // running across rows and across the 64 KB reads of the file, against the
  // same pixels stored uncompressed.
  struct Case {
    const char* what;
    uint8_t rawType;
    uint8_t depth;
    uint8_t descriptor;
    uint32_t width, height;
  };
  // Between them the entries cover colour-mapped, grey and true-colour pixels of one to four
  // bytes, and both row orders.
  const Case cases[] = {
      {"8-bit, top row first", 1, 8, 0x20, 1500, 120},
      {"8-bit, bottom row first, odd width", 1, 8, 0, 1001, 150},
      {"8-bit, rows narrower than a short packet's store", 1, 8, 0x20, 17, 8000},
      {"grey", 3, 8, 0x20, 700, 200},
      {"24-bit", 2, 24, 0x20, 1500, 40},
      {"32-bit", 2, 32, 0, 999, 40},
      {"16-bit", 2, 16, 0x20, 1200, 60},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const uint32_t pb = k.depth / 8;
    const size_t pixels = size_t{k.width} * k.height;
    const bool mapped = k.rawType == 1;
    // The seed comes from the case itself, so a failing case fails again with the same stream.
    kt::Lcg rng(k.width + k.depth);
    Bytes raw, packed;
    while (raw.size() < pixels * pb) {
      const uint32_t r = rng.Next();
      const size_t left = pixels - raw.size() / pb;
      // Packet length, limit and kind are taken from separate bits of one random value, so they do
      // not follow from each other.
      const uint32_t longest = (r >> 8) % 4 ? 16 : 128;  // mostly short packets
      // The cap by what is left makes the last packet end on the last pixel of the page, so both
      // files describe exactly the same pixels.
      const uint32_t count = static_cast<uint32_t>(std::min<size_t>(left, 1 + (r >> 12) % longest));
      const bool repeat = (r >> 20) & 1;
      packed.push_back(static_cast<uint8_t>((repeat ? 0x80 : 0) | (count - 1)));
      Bytes px(pb);
      for (uint32_t i = 0; i < count; ++i) {
        // A raw packet draws a new pixel at each step, a run draws one at its start. The pixel
        // goes to raw every time, but to packed just once for a run.
        if (i == 0 || !repeat)
          for (auto& b : px) b = static_cast<uint8_t>(rng.Next() >> 24);
        raw.insert(raw.end(), px.begin(), px.end());
        if (i == 0 || !repeat) packed.insert(packed.end(), px.begin(), px.end());
      }
    }
    Bytes map = mapped ? Bytes(768, 0) : Bytes{};
    for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint8_t>(i * 7);
    // Both files share map and header apart from the type byte, so a difference in the pixels can
    // come only from the packets.
    auto file = [&](uint8_t type, const Bytes& data) {
      return kt::Cat(TgaHeader(type, k.width, k.height, k.depth, k.descriptor, mapped ? 1 : 0, 0, mapped ? 256 : 0,
                               mapped ? 24 : 0),
                     kt::Cat(map, data));
    };
    // A stream that fits into one read would pass without a packet ever crossing from one read to
    // the next.
    ASSERT_GT(packed.size(), 65536u);
    PageBitmap a{}, b{};
    ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("raw.tga", file(k.rawType, raw)), a));
    ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("rle.tga", file(static_cast<uint8_t>(k.rawType + 8), packed)), b));
    KT_EXPECT_SAME_PIXELS(kt::PageToRgb(b), kt::PageToRgb(a));
    ImgFreePage(&a);
    ImgFreePage(&b);
  }
}

TEST(TargaReader, SixteenBitPixelsAreWidened) {
  // 0x7FFF, 0x001F, 0x03E0, 0x7C00: white, blue, green, red at full intensity
  // (value x 255 / 31), then 0x4210, every component 16 of 31.
  Bytes px = {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0x7C, 0x10, 0x42};
  kt::Rgb raw = kt::LoadRgb(kt::WriteTemp("w.tga", kt::Cat(TgaHeader(2, 5, 1, 16), px)));
  // 0x83 is a run of 0x03 + 1 = 4 pixels, followed by the two bytes of one pixel, low byte first.
  Bytes rlePx = {0x83, 0xFF, 0x7F};  // four 0x7FFF in one run packet
  kt::Rgb rle = kt::LoadRgb(kt::WriteTemp("wr.tga", kt::Cat(TgaHeader(10, 4, 1, 16), rlePx)));
  ASSERT_EQ(5u, raw.width);
  EXPECT_EQ((Bytes{255, 255, 255}), Bytes(raw.at(0, 0), raw.at(0, 0) + 3));
  EXPECT_EQ((Bytes{0, 0, 255}), Bytes(raw.at(1, 0), raw.at(1, 0) + 3));
  EXPECT_EQ((Bytes{0, 255, 0}), Bytes(raw.at(2, 0), raw.at(2, 0) + 3));
  EXPECT_EQ((Bytes{255, 0, 0}), Bytes(raw.at(3, 0), raw.at(3, 0) + 3));
  // 16 x 255 / 31 is 131.6, and the fraction is dropped, so 132 would be wrong.
  EXPECT_EQ((Bytes{131, 131, 131}), Bytes(raw.at(4, 0), raw.at(4, 0) + 3));
  ASSERT_EQ(4u, rle.width);
  EXPECT_EQ((Bytes{255, 255, 255}), Bytes(rle.at(3, 0), rle.at(3, 0) + 3));
}

TEST(TargaReader, ColourMapsWithAFirstIndexAndEveryEntrySize) {
  // A map of 16 entries from entry 16: palette 16..31, the others black.
  Bytes map16;
  // The entries are blue, green, red with the blue byte counting up, so a palette entry shows
  // which map entry it came from.
  for (int i = 0; i < 16; ++i) map16.insert(map16.end(), {static_cast<uint8_t>(i), 0x80, 0xFE});
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("m.tga", kt::Cat(kt::Cat(TgaHeader(1, 2, 1, 8, 0, 1, 16, 16, 24), map16), {17, 31})),
                             page));
  const uint8_t* pal = PagePalette(page);
  // Map entry i lands at palette index 16 + i, so index 17 has blue 1 and index 31 has blue 15.
  // Indexes 15 and 32 lie just outside the map and show that nothing spills over.
  EXPECT_EQ((Bytes{1, 0x80, 0xFE}), Bytes(pal + 3 * 17, pal + 3 * 17 + 3));
  EXPECT_EQ((Bytes{15, 0x80, 0xFE}), Bytes(pal + 3 * 31, pal + 3 * 31 + 3));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(pal + 3 * 15, pal + 3 * 15 + 3));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(pal + 3 * 32, pal + 3 * 32 + 3));
  EXPECT_EQ(17, page.Bits[0]);
  ImgFreePage(&page);
  // 16-, 15-, 32- and 8-bit (grey, as netpbm writes for grey images)
  // entries, and an ID field before the map.
  struct Case {
    uint8_t bits;
    Bytes entry;
    Bytes bgr;
  };
  // 0x001F is pure blue and 0x7C00 pure red, given here in palette order, blue first. A 32-bit
  // entry loses its fourth byte, and an 8-bit one is repeated in all three channels.
  const Case cases[] = {{16, {0x1F, 0x00}, {255, 0, 0}}, {15, {0x00, 0x7C}, {0, 0, 255}}, {16, {0x10, 0x42}, {131, 131, 131}},
                        {32, {9, 8, 7, 6}, {9, 8, 7}}, {8, {0x5A}, {0x5A, 0x5A, 0x5A}}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.bits));
    Bytes head = TgaHeader(1, 1, 1, 8, 0, 1, 0, 1, k.bits);
    // Byte 0 is the length of the ID field. If those three bytes were not skipped, the map would
    // start at the letter i.
    head[0] = 3;
    ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("e.tga", kt::Cat(kt::Cat(kt::Cat(head, {'i', 'd', '!'}), k.entry), {0})), page));
    EXPECT_EQ(k.bgr, Bytes(PagePalette(page), PagePalette(page) + 3));
    ImgFreePage(&page);
  }
  // A true-colour image that carries an unused map: the pixels follow it.
  Bytes tc = kt::Cat(kt::Cat(TgaHeader(2, 1, 1, 24, 0, 1, 0, 2, 24), Bytes(6, 0xEE)), {1, 2, 3});
  // Two entries of three bytes lie before the pixel, filled with 0xEE so that a pixel wrongly read
  // from the map is easy to tell from 1, 2, 3.
  kt::Rgb img = kt::LoadRgb(kt::WriteTemp("tc.tga", tc));
  ASSERT_EQ(1u, img.width);
  EXPECT_EQ((Bytes{3, 2, 1}), Bytes(img.at(0, 0), img.at(0, 0) + 3));
}

// The cases fix which code is returned as well as the refusal: impossible headers, unsupported
// 1-bit forms and data that ends too soon are told apart.
TEST(TargaReader, RefusedAndBrokenFiles) {
  Bytes map = Bytes(768, 0);
  struct Case {
    const char* what;
    Bytes file;
    ImgResult want;
  };
  // The sizes miss by little: a map from 200 with 57 entries would end at 257, rows of 16 one-bit
  // pixels need 4 bytes and get 3, and 2 x 2 pixels of 24 bits need 12 and get 11. The last two
  // cases must load: what a packet holds beyond the last pixel is ignored, and a raw packet of 128
  // needs data just for the two pixels the page takes.
  const Case cases[] = {
      {"4-bit uncompressed", kt::Cat(TgaHeader(2, 2, 2, 4), Bytes(8, 0)), IMG_BAD_HEADER},
      {"1-bit run-length", kt::Cat(TgaHeader(11, 8, 2, 1), {0x81, 0xFF}), IMG_UNSUPPORTED_COMPRESSION},
      {"1-bit true colour", kt::Cat(TgaHeader(2, 8, 2, 1), Bytes(2, 0)), IMG_UNSUPPORTED_COMPRESSION},
      {"1-bit rows cut short", kt::Cat(TgaHeader(3, 16, 2, 1), Bytes(3, 0)), IMG_BAD_DATA},
      {"4-bit run-length", kt::Cat(TgaHeader(10, 2, 2, 4), Bytes(8, 0)), IMG_BAD_HEADER},
      {"8-bit true colour", kt::Cat(TgaHeader(2, 2, 2, 8), Bytes(8, 0)), IMG_BAD_HEADER},
      {"16-bit colour-mapped", kt::Cat(kt::Cat(TgaHeader(1, 2, 2, 16, 0, 1, 0, 256, 24), map), Bytes(8, 0)), IMG_BAD_HEADER},
      {"24-bit grey", kt::Cat(TgaHeader(3, 2, 2, 24), Bytes(12, 0)), IMG_BAD_HEADER},
      {"colour-mapped without a map", kt::Cat(TgaHeader(1, 2, 2, 8), Bytes(4, 0)), IMG_BAD_HEADER},
      {"map past 256 entries", kt::Cat(kt::Cat(TgaHeader(1, 2, 2, 8, 0, 1, 200, 57, 24), map), Bytes(4, 0)), IMG_BAD_HEADER},
      {"map from entry 256", kt::Cat(kt::Cat(TgaHeader(1, 2, 2, 8, 0, 1, 256, 0, 24), map), Bytes(4, 0)), IMG_BAD_HEADER},
      {"12-bit map entries", kt::Cat(kt::Cat(TgaHeader(1, 2, 2, 8, 0, 1, 0, 4, 12), Bytes(8, 0)), Bytes(4, 0)), IMG_BAD_HEADER},
      {"zero width", TgaHeader(2, 0, 2, 24), IMG_BAD_HEADER},
      {"short rows", kt::Cat(TgaHeader(2, 2, 2, 24), Bytes(11, 0)), IMG_BAD_DATA},
      {"short grey rows", kt::Cat(TgaHeader(3, 2, 2, 8), Bytes(3, 0)), IMG_BAD_DATA},
      {"packets end early", kt::Cat(TgaHeader(10, 4, 2, 24), {0x83, 1, 2, 3, 0x02, 1, 2}), IMG_BAD_DATA},
      {"grey packets end early", kt::Cat(TgaHeader(11, 4, 2, 8), {0x82, 1}), IMG_BAD_DATA},
      {"header only", TgaHeader(9, 4, 2, 8, 0, 1, 0, 256, 24), IMG_BAD_DATA},
      {"packet past the page", kt::Cat(TgaHeader(10, 2, 2, 24), {0xFF, 1, 2, 3}), IMG_OK},
      {"raw packet past the page", kt::Cat(TgaHeader(11, 2, 1, 8), {0x7F, 1, 2, 3}), IMG_OK},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.want, kt::LoadResult(kt::WriteTemp("bad.tga", k.file)));
  }
}

TEST(TargaReader, DataTooShortForThePageFailsBeforeAllocating) {
  // 16000 x 16000 with a few bytes of data: refused without asking for the
  // page (an allocation would fail here with -2).
  for (uint8_t type : {2, 10, 3, 11}) {
    SCOPED_TRACE(int(type));
    // The odd types, 3 and 11, are grey and take 8 bits; 2 and 10 are true colour.
    uint8_t depth = type & 1 ? 8 : 24;
    // Even as run packets, 40 bytes of 0xFF cannot fill the page: with two bytes for 128 grey
    // pixels they give 2560 of the 256 million needed. So the check can also be made for
    // run-length files before decoding.
    std::string path = kt::WriteTemp("huge.tga", kt::Cat(TgaHeader(type, 16000, 16000, depth), Bytes(40, 0xFF)));
    EXPECT_EQ(IMG_BAD_DATA, kt::LoadWithOneAllocation(path));
  }
}

// The results of the loads are ignored, since a changed file may still be a valid image. What
// counts is that each load returns.
TEST(TargaReader, EveryTruncationAndMutationEndsCleanly) {
  std::vector<uint8_t> pal(768, 7);
  PageBitmap eight = kt::MakeIndexedPage(23, 5, 8, pal, [](uint32_t x, uint32_t y) { return (x / 3) * y; });
  PageBitmap rgb = kt::PageFromRgb(Picture(17, 6, 8), 24);
  PageBitmap one = kt::MakeFaxLikePage(70, 6, 1);
  std::vector<Bytes> files = {kt::SaveBytes(eight, FT_TARGA_RLE, "a.tga"), kt::SaveBytes(rgb, FT_TARGA_RLE, "b.tga"),
                              kt::SaveBytes(one, FT_TARGA_RLE, "c.tga"), kt::SaveBytes(rgb, FT_TARGA, "d.tga")};
  ImgFreePage(&eight);
  ImgFreePage(&rgb);
  ImgFreePage(&one);
  kt::Lcg rng(11);
  for (const Bytes& file : files) {
    // The step is 1 for the first 64 lengths, starting with the empty file, and then grows with
    // the length. Each cut inside the header is tried while long files stay quick.
    for (size_t n = 0; n < file.size(); n += 1 + n / 64) kt::LoadResult(kt::WriteTemp("cut", Bytes(file.begin(), file.begin() + n)));
    for (int i = 0; i < 100; ++i) {
      // Each round starts from the intact file, so at most three bytes differ and the damage does
      // not add up.
      Bytes m = file;
      for (int k = 0; k < 3; ++k) {
        size_t at = rng.Next() % m.size();
        if (rng.Next() & 1) at %= 18;  // headers get half of the mutations
        m[at] = static_cast<uint8_t>(rng.Next() >> 24);
      }
      kt::LoadResult(kt::WriteTemp("mut", m));
    }
  }
}

TEST(TargaReader, AllocationFailureIsNoMemory) {
  PageBitmap page = kt::MakeIndexedPage(30, 10, 8, std::vector<uint8_t>(768, 1), [](uint32_t x, uint32_t) { return x; });
  std::string path = kt::TempPath("a.tga");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_TARGA_RLE));
  ImgFreePage(&page);
  // With n = 0 even the first allocation fails. A larger n may be enough for the whole load, so
  // success is accepted too, but a shortage of memory must not be reported as a damaged file.
  for (long n = 0; n < 4; ++n) {
    ImgResult r = kt::LoadResultAfterAllocations(path, n);
    EXPECT_TRUE(r == IMG_NO_MEMORY || r == IMG_OK) << r;
  }
}

}  // namespace
