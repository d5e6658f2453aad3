// Tiled TIFF pages and pages stored plane by plane, as libtiff and
// ImageMagick write them, copied from pictures in ordinary strips: each loads
// as Pillow decodes it and as the picture in strips loads.
#include <string>
#include <vector>

#include "testkit.h"

namespace {

// The pictures, made by ImageMagick in strips. Widths and heights are not
// multiples of the tile sizes below, and one picture is smaller than a tile.
// Which decodes a copy must match: Pillow's, and the picture in strips as
// Korvel loads it. ImageMagick may store a palette picture with other
// colours; Pillow clips 16-bit grey (Korvel keeps the high bytes).
enum Oracles { kBoth, kPalette, kStripsOnly };
struct Source {
  const char* name;
  const char* make;  // convert options
  uint32_t bits;     // of each sample
  Oracles oracles;
};
const Source kSources[] = {
    {"rgb", "-size 300x200 plasma:fractal -seed 3 -type truecolor -depth 8", 8, kBoth},
    {"palette", "-size 300x200 plasma:fractal -seed 4 -colors 200 -type palette -depth 8", 8, kPalette},
    {"grey", "-size 300x200 plasma:fractal -seed 5 -type grayscale -depth 8", 8, kBoth},
    {"bilevel", "-size 300x200 plasma:fractal -seed 6 -threshold 50% -type bilevel -depth 1", 1, kBoth},
    {"small rgb", "-size 45x30 plasma:fractal -seed 7 -type truecolor -depth 8", 8, kBoth},
    {"small bilevel", "-size 21x9 plasma:fractal -seed 8 -threshold 40% -type bilevel -depth 1", 1, kBoth},
    {"4-bit palette", "-size 77x51 plasma:fractal -seed 9 -colors 16 -type palette -depth 4", 4, kPalette},
    {"16-bit rgb", "-size 99x40 plasma:fractal -seed 10 -type truecolor -depth 16", 16, kBoth},
    {"16-bit grey", "-size 66x44 plasma:fractal -seed 12 -type grayscale -depth 16", 16, kStripsOnly},
    {"rgb and alpha", "-size 70x50 plasma:fractal -seed 11 -depth 8 -alpha set -channel A -evaluate set 50% +channel", 8,
     kBoth},
};

// What a variant needs of the samples: libtiff differences samples of 8
// bits and more only, tiffcp splits planes of 8-bit samples only, and
// Pillow reads the reversed fill order of bilevel pages, not of all.
enum Needs { kAny, kDifferencing, kTiffcpPlanes, kOneBit };
bool Fits(Needs n, uint32_t bits) {
  switch (n) {
    case kAny: return true;
    case kDifferencing: return bits >= 8;
    case kTiffcpPlanes: return bits == 8;
    default: return bits == 1;
  }
}

struct Variant {
  const char* tool;  // "tiffcp" (options, source, out) or "convert" (source, options, out)
  const char* options;
  Needs needs;
};
const Variant kVariants[] = {
    {"tiffcp", "-t -w 64 -l 32 -c none -L", kAny},
    {"tiffcp", "-t -w 64 -l 32 -c none -B", kAny},
    {"tiffcp", "-t -w 48 -l 16 -c packbits -B", kAny},
    {"tiffcp", "-t -w 64 -l 32 -c lzw -L", kAny},
    {"tiffcp", "-t -w 64 -l 32 -c lzw:2 -B", kDifferencing},
    {"tiffcp", "-t -w 32 -l 64 -c zip:2 -L", kDifferencing},
    {"tiffcp", "-t -c zip -B", kAny},  // 256 x 256 tiles
    {"tiffcp", "-t -w 32 -l 16 -c none -f lsb2msb -L", kOneBit},
    {"tiffcp", "-p separate -c lzw:2 -r 7 -B", kTiffcpPlanes},
    {"tiffcp", "-p separate -c lzw -r 9 -L", kTiffcpPlanes},
    {"tiffcp", "-p separate -c none -r 13 -B", kTiffcpPlanes},
    {"tiffcp", "-p separate -c packbits -r 5 -L", kTiffcpPlanes},
    {"tiffcp", "-p separate -t -w 32 -l 32 -c zip:2 -B", kTiffcpPlanes},
    {"convert", "-define tiff:tile-geometry=128x128 -compress LZW", kAny},
    {"convert", "-define tiff:tile-geometry=64x16 -compress None -endian MSB", kAny},
    {"convert", "-interlace plane -compress Zip", kAny},
    {"convert", "-interlace plane -define tiff:tile-geometry=32x32 -compress RLE -endian MSB", kAny},
};

TEST(TiffTiles, PeerWrittenTilesAndPlanes) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_TOOL("tiffcp");
  KT_REQUIRE_PILLOW();
  std::vector<std::string> files, what;
  std::vector<kt::Rgb> want;  // the picture in strips; empty where the writer may change it
  std::vector<bool> pillowAgrees;
  for (size_t s = 0; s < std::size(kSources); ++s) {
    const Source& src = kSources[s];
    const std::string strips = kt::TempPath("src-" + std::to_string(s) + ".tif");
    ASSERT_EQ(0, kt::Run(std::string("convert ") + src.make + " -compress None " + kt::Q(strips))) << src.name;
    const kt::Rgb picture = kt::LoadRgb(strips);
    for (size_t v = 0; v < std::size(kVariants); ++v) {
      const Variant& var = kVariants[v];
      if (!Fits(var.needs, src.bits)) continue;
      const std::string out = kt::TempPath("tile-" + std::to_string(s) + "-" + std::to_string(v) + ".tif");
      const std::string tool = var.tool;
      const std::string cmd = tool == "tiffcp" ? "tiffcp " + std::string(var.options) + " " + kt::Q(strips) + " " + kt::Q(out)
                                               : "convert " + kt::Q(strips) + " " + var.options + " " + kt::Q(out);
      ASSERT_EQ(0, kt::Run(cmd)) << cmd;
      files.push_back(out);
      what.push_back(std::string(src.name) + ": " + var.tool + " " + var.options);
      want.push_back(tool == "tiffcp" || src.oracles != kPalette ? picture : kt::Rgb{});
      pillowAgrees.push_back(src.oracles != kStripsOnly);
    }
  }
  const std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(files);
  ASSERT_EQ(files.size(), pillow.size());
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(what[i]);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(files[i], page));
    const kt::Rgb got = kt::PageToRgb(page);
    if (want[i].width) {
      KT_EXPECT_SAME_PIXELS(want[i], got) << "against the picture in strips";
    }
    if (pillowAgrees[i]) {
      KT_EXPECT_SAME_PIXELS(pillow[i], got) << "against Pillow";
    }
    ImgFreePage(&page);
  }
}

}  // namespace
