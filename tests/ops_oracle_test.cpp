// kvconv's page operations end to end against ImageMagick on the same
// pixels, where both define the operation the same way, and kvconv's usage
// rules for the operations.
#include <gtest/gtest.h>

#include "ops/ops.h"
#include "testkit.h"

namespace {

uint32_t Noise(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t v = (x * 2654435761u) ^ (y * 2246822519u) ^ seed;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  return v ^ (v >> 15);
}

std::string SavePage(PageBitmap page, const std::string& name) {
  std::string path = kt::TempPath(name);
  EXPECT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_WIN_BMP));
  ImgFreePage(&page);
  return path;
}

TEST(OpsOracle, MatchImageMagick) {
  KT_REQUIRE_TOOL("convert");
  std::vector<uint8_t> pal(768);
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(Noise(uint32_t(i), 0, 5));
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"1bit", SavePage(kt::MakeFaxLikePage(301, 67, 3), "in1.bmp")},
      {"4bit", SavePage(kt::MakeIndexedPage(23, 15, 4, pal, [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 1) & 15); }),
                        "in4.bmp")},
      {"8bit", SavePage(kt::MakeIndexedPage(37, 23, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 2)); }),
                        "in8.bmp")},
      {"24bit", SavePage(kt::MakeRgbPage(31, 17, [](uint32_t x, uint32_t y) { return Noise(x, y, 3) & 0xFFFFFF; }), "in24.bmp")},
      {"8bit_864", SavePage(kt::MakeIndexedPage(864, 5, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(Noise(x, y, 4)); }),
                            "in864.bmp")},
  };
  struct Case {
    const char* ours;
    const char* magick;
  };
  const Case cases[] = {
      {"--rotate 90", "-rotate 90"},
      {"--rotate 180", "-rotate 180"},
      {"--rotate 270", "-rotate 270"},
      {"--flip", "-flip"},
      {"--mirror", "-flop"},
      {"--invert", "-negate"},
      {"--crop 3,2,17,9", "-crop 17x9+3+2 +repage"},
      {"--double", "-sample 200%"},
      {"--rotate 90 --crop 1,4,9,12 --mirror", "-rotate 90 -crop 9x12+1+4 +repage -flop"},
  };
  // All of ImageMagick's results in one shell.
  std::string script;
  auto expectedPath = [](size_t in, size_t k) { return kt::TempPath("im_" + std::to_string(in) + "_" + std::to_string(k) + ".ppm"); };
  const size_t general = 4;  // the last input is for scale to fax only
  for (size_t in = 0; in < general; ++in) {
    for (size_t k = 0; k < std::size(cases); ++k)
      script += "convert " + kt::Q(inputs[in].second) + " " + cases[k].magick + " -depth 8 " + kt::Q("ppm:" + expectedPath(in, k)) + " && ";
  }
  // Scale to fax of an 864-wide page is an exact doubling.
  script += "convert " + kt::Q(inputs[4].second) + " -sample 200% -depth 8 " + kt::Q("ppm:" + kt::TempPath("im_fax.ppm"));
  ASSERT_EQ(0, kt::Run(script));
  for (size_t in = 0; in < general; ++in) {
    for (size_t k = 0; k < std::size(cases); ++k) {
      std::string out = kt::TempPath("ours_" + std::to_string(in) + "_" + std::to_string(k) + ".bmp");
      ASSERT_EQ(0, kt::Kvconv("convert --to bmp " + std::string(cases[k].ours) + " " + kt::Q(inputs[in].second) + " " + kt::Q(out)))
          << cases[k].ours;
      EXPECT_EQ("", kt::Diff(kt::ReadPnm(kt::ReadBytes(expectedPath(in, k))), kt::LoadRgb(out)))
          << inputs[in].first << " " << cases[k].ours;
    }
  }
  std::string fax = kt::TempPath("ours_fax.bmp");
  ASSERT_EQ(0, kt::Kvconv("convert --to bmp --fax " + kt::Q(inputs[4].second) + " " + kt::Q(fax)));
  EXPECT_EQ("", kt::Diff(kt::ReadPnm(kt::ReadBytes(kt::TempPath("im_fax.ppm"))), kt::LoadRgb(fax)));
}

TEST(OpsCli, UsageRules) {
  const std::string bw = SavePage(kt::MakeFaxLikePage(1728, 1200, 1), "fax.bmp");
  const std::string colour = SavePage(kt::MakeRgbPage(10, 6, [](uint32_t x, uint32_t y) { return x * 999 + y; }), "c.bmp");
  const std::string out = kt::TempPath("out.bmp");
  struct Case {
    std::string args;
    int exit;
  };
  const Case cases[] = {
      {"--rotate 45 " + bw, 1},
      {"--rotate " + bw, 1},  // the file is taken as the value
      {"--resize 0x5 " + colour, 1},
      {"--resize 32768x5 " + colour, 1},
      {"--resize 7 " + colour, 1},
      {"--crop 1,1,0,1 " + colour, 1},
      {"--crop 5,0,6,6 " + colour, 1},  // one pixel past the right edge
      {"--colors 24 " + colour, 1},     // the page's own depth
      {"--colors 1 --colors 1 " + colour, 1},
      {"--colors 3 " + colour, 1},
      {"--colors 8:fancy " + colour, 1},
      {"--colors 8:dither --colors 24 --colors 4:diffusion " + colour, 0},
      {"--resize 2560x1536 " + colour, 0},
      {"--resize 2561x6 " + colour, 2},  // more than 256 times wider
      {"--crop 5,0,5,6 --gray --brighten --darken " + colour, 0},
      {"--gray --brighten --darken --invert " + bw, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.exit, kt::Kvconv("convert --to bmp " + c.args + " " + kt::Q(out))) << c.args;
  // A page already 1728 wide is left as it is by --fax (1200 lines: the
  // loader does not double them).
  ASSERT_EQ(0, kt::Kvconv("convert --to bmp --fax " + kt::Q(bw) + " " + kt::Q(out)));
  EXPECT_EQ("", kt::Diff(kt::LoadRgb(bw), kt::LoadRgb(out)));
}

}  // namespace
