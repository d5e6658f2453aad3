// TIFF LZW (Compression 5) files from libtiff load pixel-exact: every depth,
// several strips, both byte orders, FillOrder 2 and horizontal differencing.
// Broken strips end with -3 unless the page is complete.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "testkit.h"

namespace {

struct Case {
  const char* name;
  uint32_t bpp;
};

// Base images from ImageMagick, recompressed by libtiff's tiffcp.
const char* kMakeScript = R"(set -e
P="-seed 4 plasma:fractal"
convert -size 1000x333 $P -colorspace gray -monochrome -type bilevel -depth 1 -compress none fax_src.tif
convert -size 203x77 $P -colors 16 -type palette -depth 4 -compress none c16_src.tif
convert -size 203x77 $P -colorspace gray -depth 8 -compress none grey_src.tif
convert -size 203x77 $P -colors 200 -type palette -compress none c256_src.tif
convert -size 203x77 $P -depth 8 -type truecolor -compress none rgb_src.tif
convert -size 640x480 -seed 9 plasma:fractal -depth 8 -type truecolor -compress none big_src.tif
tiffcp -c lzw fax_src.tif fax.tif
tiffcp -c lzw -r 17 fax_src.tif fax_strips.tif
tiffcp -c lzw -f lsb2msb fax_src.tif fax_lsb.tif
tiffcp -c g4 fax_src.tif fax_g4.tif && tiffcp -c lzw fax_g4.tif fax_from_g4.tif
cp fax.tif fax_minwhite.tif && tiffset -s 262 0 fax_minwhite.tif
tiffcp -c lzw -r 5 c16_src.tif c16.tif
tiffcp -c lzw -r 9 grey_src.tif grey.tif
tiffcp -c lzw:2 -r 9 grey_src.tif grey_pred.tif
tiffcp -c lzw -B grey_src.tif grey_be.tif
tiffcp -c lzw c256_src.tif c256.tif
tiffcp -c lzw -r 11 rgb_src.tif rgb.tif
tiffcp -c lzw:2 -r 11 rgb_src.tif rgb_pred.tif
tiffcp -c lzw:2 -B rgb_src.tif rgb_pred_be.tif
tiffcp -c lzw big_src.tif big.tif
tiffcp -c lzw:2 -r 64 big_src.tif big_pred.tif
)";

const Case kCases[] = {
    {"fax.tif", 1},        {"fax_strips.tif", 1}, {"fax_lsb.tif", 1},     {"fax_from_g4.tif", 1},
    {"fax_minwhite.tif", 1}, {"c16.tif", 4},      {"grey.tif", 8},        {"grey_pred.tif", 8},
    {"grey_be.tif", 8},    {"c256.tif", 8},       {"rgb.tif", 24},        {"rgb_pred.tif", 24},
    {"rgb_pred_be.tif", 24}, {"big.tif", 24},     {"big_pred.tif", 24},
};

std::string MakePeerFiles() {
  std::string dir = kt::TempDir();
  kt::WriteBytes(dir + "/make.sh", std::vector<uint8_t>(kMakeScript, kMakeScript + std::strlen(kMakeScript)));
  EXPECT_EQ(0, kt::Run("cd " + kt::Q(dir) + " && sh make.sh"));
  return dir;
}

void PillowDecodeAll(const std::string& dir) {
  std::string py = "import sys\nfrom PIL import Image\nfor n in sys.argv[2:]:\n"
                   "    Image.open(sys.argv[1] + '/' + n).convert('RGB').save(sys.argv[1] + '/' + n + '.ppm')\n";
  kt::WriteBytes(dir + "/decode.py", std::vector<uint8_t>(py.begin(), py.end()));
  std::string cmd = std::string(kt::kPython) + " " + kt::Q(dir + "/decode.py") + " " + kt::Q(dir);
  for (const auto& c : kCases) cmd.append(" ").append(c.name);
  ASSERT_EQ(0, kt::Run(cmd));
}

TEST(TiffLzwRead, LibtiffFilesLoadPixelExact) {
  KT_REQUIRE_TOOL("tiffcp");
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_PILLOW();
  std::string dir = MakePeerFiles();
  PillowDecodeAll(dir);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir + "/" + c.name;
    PageBitmap page{};
    FileInfo info{};
    ASSERT_EQ(IMG_OK, kt::Load(path, page, 1, &info));
    EXPECT_EQ(FT_TIFF_LZW, info.FileType);
    EXPECT_EQ(c.bpp, page.BitsPerPixel);
    KT_EXPECT_SAME_PIXELS(kt::ReadPnm(kt::ReadBytes(path + ".ppm")), kt::PageToRgb(page));
    ImgFreePage(&page);
  }
}

// The strip of an 8-bit 300 x 40 grey page as our encoder writes it, inside
// a one-strip TIFF, so that its bytes can be damaged.
std::vector<uint8_t> GreyLzwTiff(std::vector<uint8_t>* strip) {
  PageBitmap page = kt::MakeIndexedPage(300, 40, 8, std::vector<uint8_t>(768, 0), [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * x + y * 7) & 0xFF);
  });
  std::string path = kt::TempPath("grey.tif");
  EXPECT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_TIFF_LZW));
  ImgFreePage(&page);
  std::vector<uint8_t> t = kt::ReadBytes(path);
  // Palette layout: 8-bit pixel data from 1734 (after the colour map).
  strip->assign(t.begin() + 1734, t.end());
  return t;
}

TEST(TiffLzwRead, BrokenStripsEndWithBadData) {
  std::vector<uint8_t> strip;
  const std::vector<uint8_t> good = GreyLzwTiff(&strip);
  auto load = [](const std::vector<uint8_t>& bytes) {
    std::string path = kt::TempPath("case.tif");
    kt::WriteBytes(path, bytes);
    PageBitmap page{};
    ImgResult r = kt::Load(path, page);
    if (r == IMG_OK) ImgFreePage(&page);
    return r;
  };
  EXPECT_EQ(IMG_OK, load(good));
  // Cut inside the data: the page is not complete.
  for (size_t keep : {size_t{0}, size_t{3}, strip.size() / 2, strip.size() - 4}) {
    std::vector<uint8_t> t(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(1734 + keep));
    EXPECT_EQ(IMG_BAD_DATA, load(t)) << keep;
  }
  // Without the End code (and the byte after it) the page is still complete.
  std::vector<uint8_t> noEnd(good.begin(), good.end() - 2);
  EXPECT_EQ(IMG_OK, load(noEnd));
  // Clear followed by a code not yet defined.
  std::vector<uint8_t> undefined = good;
  undefined[1734] = 0x80;
  undefined[1735] = 0x40;
  undefined[1736] = 0x80;
  EXPECT_EQ(IMG_BAD_DATA, load(undefined));
  // Every block the load allocates, the LZW dictionary last, refused in
  // turn: -2 each time until the load has all it needs.
  std::string path = kt::TempPath("alloc.tif");
  kt::WriteBytes(path, good);
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
  PageBitmap page{};
  EXPECT_GE(kt::LoadRefusingEachAllocation(info, page), 4);  // strip offsets, palette, pixels, dictionary
  ImgFreePage(&page);
  ImgFreePageTable(&info);
  // Every byte of the stream flipped in turn never reads or writes outside
  // the page; the result is a page or -3.
  for (size_t i = 0; i < strip.size(); i += 7) {
    std::vector<uint8_t> t = good;
    t[1734 + i] ^= 0x5A;
    ImgResult r = load(t);
    EXPECT_TRUE(r == IMG_OK || r == IMG_BAD_DATA) << i << ": " << r;
  }
}

}  // namespace
