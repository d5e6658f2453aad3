// Tiled TIFF pages and pages stored plane by plane, as libtiff and
// ImageMagick write them, copied from pictures in ordinary strips: each loads
// as Pillow decodes it and as the picture in strips loads.
#include <cstdio>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

// The pictures, made by ImageMagick in strips. Widths and heights are not
// multiples of the tile sizes below, one picture is smaller than a tile, and
// one is large enough that its planes are read in several groups of bands
// (the last one shorter).
// A copy must load as the picture in strips loads, where its writer keeps
// the pixels (libtiff always; ImageMagick stores palettes with other colours
// and 4-bit RGB tiles with other values), and as the peer decodes it: Pillow,
// or ImageMagick where Pillow does not read the kind (4-bit RGB), or none
// where both differ from the high bytes Korvel keeps (16-bit grey: Pillow
// clips it, ImageMagick rounds v / 257).
enum Peer { kPillow, kMagick, kNoPeer };
struct Source {
  const char* name;
  const char* make;  // convert options
  uint32_t bits;     // of each sample
  Peer peer;
  bool magickKeepsPixels;
};
const Source kSources[] = {
    {"rgb", "-size 300x200 plasma:fractal -seed 3 -type truecolor -depth 8", 8, kPillow, true},
    {"palette", "-size 300x200 plasma:fractal -seed 4 -colors 200 -type palette -depth 8", 8, kPillow, false},
    {"grey", "-size 300x200 plasma:fractal -seed 5 -type grayscale -depth 8", 8, kPillow, true},
    {"bilevel", "-size 300x200 plasma:fractal -seed 6 -threshold 50% -type bilevel -depth 1", 1, kPillow, true},
    {"large rgb", "-size 1100x403 plasma:fractal -seed 15 -type truecolor -depth 8", 8, kPillow, true},
    {"small rgb", "-size 45x30 plasma:fractal -seed 7 -type truecolor -depth 8", 8, kPillow, true},
    {"small bilevel", "-size 21x9 plasma:fractal -seed 8 -threshold 40% -type bilevel -depth 1", 1, kPillow, true},
    {"4-bit palette", "-size 77x51 plasma:fractal -seed 9 -colors 16 -type palette -depth 4", 4, kPillow, false},
    {"16-bit rgb", "-size 99x40 plasma:fractal -seed 10 -type truecolor -depth 16", 16, kPillow, true},
    {"16-bit grey", "-size 66x44 plasma:fractal -seed 12 -type grayscale -depth 16", 16, kNoPeer, true},
    {"4-bit rgb", "-size 61x33 plasma:fractal -seed 14 -type truecolor -depth 4", 4, kMagick, false},
    {"rgb and alpha", "-size 70x50 plasma:fractal -seed 11 -depth 8 -alpha set -channel A -evaluate set 50% +channel", 8,
     kPillow, true},
};

// What a variant needs of the samples: libtiff differences samples of 8
// bits and more only, tiffcp splits planes of 8-bit samples only, Pillow
// reads the reversed fill order of bilevel pages, not of all, and the fax
// codings are for bilevel pages.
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
    {"tiffcp", "-t -w 64 -l 32 -c g4 -L", kOneBit},
    {"tiffcp", "-t -w 16 -l 16 -c g4 -f lsb2msb -B", kOneBit},
    {"tiffcp", "-t -w 32 -l 48 -c g3 -B", kOneBit},
    {"tiffcp", "-t -c g3:2d:fill -L", kOneBit},
    {"convert", "-compress Group4 -define tiff:tile-geometry=16x16", kOneBit},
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
  struct Copy {
    std::string file, what;
    kt::Rgb want;  // the picture in strips; empty where the writer changes it
    Peer peer;
  };
  std::vector<Copy> copies;
  std::vector<std::string> forPillow;
  for (size_t s = 0; s < std::size(kSources); ++s) {
    const Source& src = kSources[s];
    const std::string strips = kt::TempPath("src-" + std::to_string(s) + ".tif");
    ASSERT_EQ(0, kt::Run(std::string("convert ") + src.make + " -compress None " + kt::Q(strips))) << src.name;
    const kt::Rgb picture = kt::LoadRgb(strips);
    for (size_t v = 0; v < std::size(kVariants); ++v) {
      const Variant& var = kVariants[v];
      if (!Fits(var.needs, src.bits)) continue;
      const std::string out = kt::TempPath("tile-" + std::to_string(s) + "-" + std::to_string(v) + ".tif");
      const bool libtiff = std::string(var.tool) == "tiffcp";
      const std::string cmd = libtiff ? "tiffcp " + std::string(var.options) + " " + kt::Q(strips) + " " + kt::Q(out)
                                      : "convert " + kt::Q(strips) + " " + var.options + " " + kt::Q(out);
      ASSERT_EQ(0, kt::Run(cmd)) << cmd;
      copies.push_back({out, std::string(src.name) + ": " + var.tool + " " + var.options,
                        libtiff || src.magickKeepsPixels ? picture : kt::Rgb{}, src.peer});
      if (src.peer == kPillow) forPillow.push_back(out);
    }
  }
  const std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(forPillow);
  ASSERT_EQ(forPillow.size(), pillow.size());
  size_t nextPillow = 0;
  for (const Copy& copy : copies) {
    SCOPED_TRACE(copy.what);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(copy.file, page));
    const kt::Rgb got = kt::PageToRgb(page);
    ImgFreePage(&page);
    if (copy.want.width) {
      KT_EXPECT_SAME_PIXELS(copy.want, got) << "against the picture in strips";
    }
    if (copy.peer == kPillow) {
      KT_EXPECT_SAME_PIXELS(pillow[nextPillow++], got) << "against Pillow";
    } else if (copy.peer == kMagick) {
      KT_EXPECT_SAME_PIXELS(kt::MagickDecode(copy.file), got) << "against ImageMagick";
    }
  }
}

// Every block a tiled or planar load allocates (the band, the planes' row,
// the decoders' memory, a fax tile's page) refused in turn: -2 each time,
// nothing leaked, until the page loads as it does with all it asks for.
TEST(TiffTiles, EveryAllocationRefusedInTurn) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_TOOL("tiffcp");
  const struct {
    const char* make;  // convert options
    const char* copy;  // tiffcp options
    long atLeast;      // allocations the load makes
  } cases[] = {
      // Offsets and their table, pixels, band, decoder window.
      {"-size 90x40 plasma:fractal -seed 3 -type truecolor -depth 8", "-t -w 32 -l 16 -c zip:2", 5},
      // The same, the planes' row, and a dictionary for each of 18 strips.
      {"-size 90x40 plasma:fractal -seed 4 -type truecolor -depth 8", "-p separate -c lzw -r 7", 20},
      // Offsets and their table, the page's lines, band, the tile page's lines and transition arrays.
      {"-size 90x40 plasma:fractal -seed 5 -threshold 50% -type bilevel -depth 1", "-t -w 32 -l 16 -c g4", 8},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.copy);
    const std::string strips = kt::TempPath("alloc-src.tif"), path = kt::TempPath("alloc.tif");
    ASSERT_EQ(0, kt::Run(std::string("convert ") + k.make + " -compress None " + kt::Q(strips)));
    ASSERT_EQ(0, kt::Run(std::string("tiffcp ") + k.copy + " " + kt::Q(strips) + " " + kt::Q(path)));
    FileInfo info{};
    std::snprintf(info.FileName, sizeof info.FileName, "%s", path.c_str());
    ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
    PageBitmap page{};
    EXPECT_GE(kt::LoadRefusingEachAllocation(info, page), k.atLeast);
    KT_EXPECT_SAME_PIXELS(kt::LoadRgb(strips), kt::PageToRgb(page));
    ImgFreePage(&page);
    ImgFreePageTable(&info);
  }
}

}  // namespace
