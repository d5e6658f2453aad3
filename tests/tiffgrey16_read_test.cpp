// 16-bit grey TIFF files from the peers (ImageMagick -depth 16, libtiff's
// tiffcp, netpbm's pamtotiff, ffmpeg gray16le and ya16le, Pillow I;16 and
// I;16B) load as libtiff's RGBA reading (tiff2rgba) shows them: the high
// byte of each sample, MinIsWhite turned round, the alpha dropped. Every
// byte-oriented compression, both byte orders, differencing, FillOrder 2 and
// strips of several sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

// The peers' sources are 16-bit pictures whose low bytes differ from their
// high ones, so that a reader taking the wrong byte shows it.
const char* kMakeScript = R"(set -e
P="-seed 4 plasma:fractal -colorspace gray -depth 16"
convert -size 203x77 $P -compress none im.tif
convert -size 203x77 $P -compress lzw -define tiff:predictor=2 -endian MSB im_lzw2_mm.tif
convert -size 203x77 $P -compress zip -define quantum:polarity=min-is-white im_zip_mw.tif
convert -size 203x77 $P -compress rle im_pb.tif
convert -size 97x41 $P -alpha set -channel A -evaluate set 40% +channel -compress lzw im_ga.tif
tiffcp -c lzw:2 -B -r 5 im.tif tc_lzw2_mm.tif
tiffcp -c zip:2 -r 7 im.tif tc_zip2.tif
tiffcp -c packbits -B -r 1 im.tif tc_pb_mm.tif
tiffcp -c lzw -f lsb2msb -r 9 im.tif tc_lzw_lsb.tif
tiffcp -c none -B -r 10 im_zip_mw.tif tc_mw_mm.tif
tiffcp -c lzw:2 -B -r 3 im_ga.tif tc_ga_lzw2_mm.tif
tiffcp -c zip:2 -r 4 im_ga.tif tc_ga_unspec.tif && tiffset -s 338 1 0 tc_ga_unspec.tif
convert im.tif pgm:src.pgm
pamtotiff src.pgm >np.tif
pamtotiff -lzw -predictor 2 -rowsperstrip 6 src.pgm >np_lzw2.tif
pamtotiff -flate -miniswhite src.pgm >np_flate_mw.tif
ffmpeg -v error -i src.pgm -pix_fmt gray16le ff_pb.tif
ffmpeg -v error -i src.pgm -pix_fmt gray16le -compression_algo deflate ff_zip.tif
ffmpeg -v error -i src.pgm -pix_fmt ya16le -compression_algo lzw ff_ya_lzw.tif
"$1" - <<'PY'
import struct
from PIL import Image
w, h = 61, 23
v = [(x * 3571 + y * 9973 + x * x * 17) & 0xFFFF for y in range(h) for x in range(w)]
le = Image.frombytes("I;16", (w, h), b"".join(struct.pack("<H", s) for s in v))
be = Image.frombytes("I;16B", (w, h), b"".join(struct.pack(">H", s) for s in v))
le.save("pil.tif")
le.save("pil_lzw.tif", compression="tiff_lzw")
le.save("pil_zip.tif", compression="tiff_adobe_deflate")
be.save("pil_mm.tif")
be.save("pil_mm_pb.tif", compression="packbits")
PY
for f in *.tif; do tiff2rgba -n "$f" "$f.rgba"; done
)";

const char* const kFiles[] = {
    "im.tif",          "im_lzw2_mm.tif",   "im_zip_mw.tif",     "im_pb.tif",       "im_ga.tif",
    "tc_lzw2_mm.tif",  "tc_zip2.tif",      "tc_pb_mm.tif",      "tc_lzw_lsb.tif",  "tc_mw_mm.tif",
    "tc_ga_lzw2_mm.tif", "tc_ga_unspec.tif", "np.tif",          "np_lzw2.tif",     "np_flate_mw.tif",
    "ff_pb.tif",       "ff_zip.tif",       "ff_ya_lzw.tif",     "pil.tif",         "pil_lzw.tif",
    "pil_zip.tif",     "pil_mm.tif",       "pil_mm_pb.tif",
};

TEST(TiffGrey16Read, PeerFilesLoadAsLibtiffShowsThem) {
  for (const char* tool : {"convert", "tiffcp", "tiffset", "tiff2rgba", "pamtotiff", "ffmpeg"}) KT_REQUIRE_TOOL(tool);
  KT_REQUIRE_PILLOW();
  const std::string dir = kt::TempDir();
  kt::WriteBytes(dir + "/make.sh", std::vector<uint8_t>(kMakeScript, kMakeScript + std::strlen(kMakeScript)));
  ASSERT_EQ(0, kt::Run("cd " + kt::Q(dir) + " && sh make.sh " + kt::kPython));
  std::vector<std::string> oracle;
  for (const char* f : kFiles) oracle.push_back(dir + "/" + f + ".rgba");
  const std::vector<kt::Rgb> want = kt::PillowDecodeAll(oracle);
  ASSERT_EQ(std::size(kFiles), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(kFiles[i]);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(dir + "/" + kFiles[i], page));
    EXPECT_EQ(8u, page.BitsPerPixel);
    KT_EXPECT_SAME_PIXELS(want[i], kt::PageToRgb(page));
    ImgFreePage(&page);
  }
}

}  // namespace
