// GIF files written by the peer tools load pixel-exact (compared with Pillow's
// decoding), with the depth their colour table calls for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

// Runs shell and Python scripts that make GIFs with other programs, derives two more files by
// editing bytes, then loads each file and compares it with Pillow's decoding of the same file.
// kPeerFiles drives the final loop: its names must match what the scripts and the two edits write
// into the temporary directory, and its order ties each expected depth to the decoded image at the
// same index. The edits need the scripts' output and Pillow needs the edited files, so these steps
// can't change places.
struct PeerFile {
  const char* name;
  uint32_t bpp;  // expected page depth
};

// ImageMagick, gifsicle and giflib's gifbuild; Pillow's files come from the
// script below. Sizes are odd on purpose; 1-bit files are black and white so
// that a 1-bit page can show them exactly.
const char* kMakeScript = R"(set -e
P="-seed 7 plasma:fractal"
convert -size 61x37 $P -colorspace gray -monochrome im_c2.gif
convert -size 61x37 $P -colorspace gray -monochrome -interlace GIF im_c2_i.gif
convert -size 45x33 $P -colors 4 im_c4.gif
convert -size 45x33 $P -colors 16 im_c16.gif
convert -size 45x33 $P -colors 16 -interlace GIF im_c16_i.gif
convert -size 45x33 $P -colors 32 im_c32.gif
convert -size 201x149 $P -colors 256 im_c256.gif
convert -size 201x149 $P -colors 256 -interlace GIF im_c256_i.gif
convert -size 97x53 $P -colors 200 gif87:im_87a.gif
convert -size 1x1 xc:black -colors 2 im_1x1.gif
convert -size 1x1000 $P -colors 32 im_1x1000.gif
convert -size 1000x1 $P -colors 16 im_1000x1.gif
convert -size 7x7 $P -colors 32 -interlace GIF im_7x7_i.gif
gifsicle -i -c "a comment" -l --delay 5 im_c32.gif -o gs_c32_ext.gif
gifsicle --colors 64 im_c256.gif -o gs_c64.gif
gifsicle -i im_c2.gif -o gs_c2_i.gif
printf 'screen width 6\nscreen height 4\nscreen map\nrgb 1 2 3 is x\nrgb 4 5 6 is y\nend\nimage\nimage interlaced\nimage map\nrgb 10 20 30 is a\nrgb 40 50 60 is b\nrgb 70 80 90 is c\nrgb 100 110 120 is d\nrgb 130 140 150 is e\nend\nimage bits 6 by 4\nabcdea\nbcdeab\ncdeabc\ndeabcd\n' | gifbuild > gb_local_over_global.gif
printf 'screen width 9\nscreen height 5\nscreen map\nrgb 255 255 255 is w\nrgb 0 0 0 is k\nend\nimage\nimage bits 9 by 5\nwwkkwwkkw\nkwkwkwkwk\nwwwwwwwww\nkkkkkkkkk\nwkwwwwwkw\n' | gifbuild > gb_white_first.gif
printf 'screen width 9\nscreen height 5\nscreen map\nrgb 0 0 0 is k\nrgb 255 255 255 is w\nend\nimage\nimage bits 9 by 5\nwwkkwwkkw\nkwkwkwkwk\nwwwwwwwww\nkkkkkkkkk\nwkwwwwwkw\n' | gifbuild > gb_black_first.gif
)";

// Has to run inside the temporary directory, since the names it saves are relative. One save adds
// a comment, so that file carries an extension besides its image.
const char* kPillowScript = R"(
import sys
from PIL import Image, ImageDraw
w, h = 333, 211
bw = Image.new('1', (w, h), 1)
d = ImageDraw.Draw(bw)
for i in range(0, w, 17):
    d.line((i, 0, w - i, h), fill=0)
d.text((10, 10), 'Korvel fax text', fill=0)
bw.save('pil_c2.gif')
rgb = Image.radial_gradient('L').resize((w, h)).convert('RGB')
rgb.paste((200, 30, 90), (40, 40, 120, 90))
rgb.quantize(4).save('pil_c4.gif', comment=b'four colours')
rgb.quantize(16).save('pil_c16.gif', interlace=False)
rgb.quantize(256).save('pil_c256.gif')
big = Image.effect_mandelbrot((1200, 900), (-2.2, -1.2, 1.0, 1.2), 100).convert('RGB').quantize(256)
big.save('pil_big.gif')
)";

// Pillow 9 writes 256-entry tables whatever the colour count.
const std::vector<PeerFile> kPeerFiles = {
    {"im_c2.gif", 1},       {"im_c2_i.gif", 1},      {"im_c4.gif", 4},        {"im_c16.gif", 4},
    {"im_c16_i.gif", 4},    {"im_c32.gif", 8},       {"im_c256.gif", 8},      {"im_c256_i.gif", 8},
    {"im_87a.gif", 8},      {"im_1x1.gif", 1},       {"im_1x1000.gif", 8},    {"im_1000x1.gif", 4},
    {"im_7x7_i.gif", 8},    {"gs_c32_ext.gif", 8},   {"gs_c64.gif", 8},       {"gs_c2_i.gif", 1},
    {"local_only.gif", 4},  {"no_table.gif", 8},   {"gb_local_over_global.gif", 4}, {"gb_white_first.gif", 1},
    {"gb_black_first.gif", 1}, {"pil_c2.gif", 8},   {"pil_c4.gif", 8},       {"pil_c16.gif", 8},
    {"pil_c256.gif", 8},    {"pil_big.gif", 8},
};

// Where the image descriptor of a GIF starts, after the global table and the
// extensions.
size_t ImageDescriptorAt(const std::vector<uint8_t>& g) {
  // The signature and screen descriptor take 13 bytes; byte 10 holds the table flag in its top bit
  // and the table size in its low three. A size field of 3 means 2 << 3 = 16 entries of 3 bytes,
  // so the scan starts at 13 + 48 = 61.
  size_t at = 13 + ((g[10] & 0x80) ? 3u * (2u << (g[10] & 7)) : 0);
  // 0x21 opens an extension. Reading through at() makes a file that ends early throw instead of
  // running past the vector.
  while (g.at(at) == 0x21) {
    at += 2;
    while (g.at(at) != 0) at += g[at] + 1;
    // Steps over the zero length that ends the sub-blocks. The extension 21 FE 02 'h' 'i' 00 moves
    // the position by 2 + 3 + 1 = 6.
    ++at;
  }
  return at;
}

// The same image with its global colour table moved into the image
// descriptor, or dropped altogether.
std::vector<uint8_t> WithoutGlobalTable(const std::vector<uint8_t>& g, bool keepAsLocal) {
  // Uses the size bits without testing the table flag, so g must have a global table.
  size_t tableBytes = 3u * (2u << (g[10] & 7));
  size_t desc = ImageDescriptorAt(g);
  std::vector<uint8_t> out;
  auto copy = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) out.push_back(g[i]);
  };
  copy(0, 13);
  // Without this, a reader would take the bytes after the header for colours.
  out[10] &= 0x7F;
  // Copies any extensions and the 10-byte image descriptor, stopping there so that the
  // descriptor's flags byte is the last one in out.
  copy(13 + tableBytes, desc + 10);
  if (keepAsLocal) {
    // Keeps the interlace bit. Or-ing in the size is right only if the low three bits were zero,
    // as in an image without its own table.
    out.back() |= static_cast<uint8_t>(0x80 | (g[10] & 7));
    copy(13, 13 + tableBytes);
  }
  // Starts at the minimum code size byte, which must directly follow the local table, if there is
  // one.
  copy(desc + 10, g.size());
  return out;
}

TEST(GifRead, PeerFilesLoadPixelExact) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_TOOL("gifsicle");
  KT_REQUIRE_TOOL("gifbuild");
  KT_REQUIRE_PILLOW();
  std::string dir = kt::TempDir();
  kt::WriteBytes(dir + "/make.sh", std::vector<uint8_t>(kMakeScript, kMakeScript + strlen(kMakeScript)));
  ASSERT_EQ(0, kt::Run("cd " + kt::Q(dir) + " && sh make.sh"));
  kt::WriteBytes(dir + "/make.py", std::vector<uint8_t>(kPillowScript, kPillowScript + strlen(kPillowScript)));
  std::string python = kt::kPython;
  ASSERT_EQ(0, kt::Run("cd " + kt::Q(dir) + " && " + python + " make.py"));
  std::vector<uint8_t> c16 = kt::ReadBytes(dir + "/im_c16.gif");
  kt::WriteBytes(dir + "/local_only.gif", WithoutGlobalTable(c16, true));
  kt::WriteBytes(dir + "/no_table.gif", WithoutGlobalTable(kt::ReadBytes(dir + "/im_c256.gif"), false));
  std::vector<std::string> paths;
  for (const auto& f : kPeerFiles) paths.push_back(dir + "/" + f.name);
  // One call decodes the whole list, so each path must exist by now.
  std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(paths);
  for (size_t i = 0; i < paths.size(); ++i) {
    const auto& f = kPeerFiles[i];
    SCOPED_TRACE(f.name);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(paths[i], page));
    // Checked apart from the pixels, which could also match on a page deeper than the table calls
    // for.
    EXPECT_EQ(f.bpp, page.BitsPerPixel);
    KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), pillow[i]);
    ImgFreePage(&page);
  }
}

}  // namespace
