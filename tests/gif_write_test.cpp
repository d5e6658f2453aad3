// The GIF writer: exact bytes of the smallest file, sub-block framing of long
// streams, and Korvel's GIFs read back pixel-exact by Korvel, Pillow and
// giflib.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

// Saves pages made in memory as GIF and checks the outcome against fixed bytes, by walking the
// sub-blocks, by decoding with other programs, and by forcing writes and allocations to fail. Each
// test builds its own pages and releases them with ImgFreePage after the last use of their pixels.
// The failure hooks stay set until switched off, so each is reset before the next step.
struct Sample {
  std::string name;
  PageBitmap page;
};

// The caller owns the pages and must free each one.
std::vector<Sample> MakeSamples() {
  std::vector<Sample> s;
  s.push_back({"fax.gif", kt::MakeFaxLikePage(1720, 600, 3)});
  s.push_back({"dither.gif", kt::MakeFaxLikePage(333, 97, 5, true)});
  s.push_back({"one_pixel.gif", kt::MakeOneBitPage(1, 1, [](uint32_t, uint32_t) { return true; })});
  // At 4 bits, 37 pixels fill 18 bytes and half of another. The modulo keeps indices within 0 to
  // 15: x = 1, y = 2 gives 13.
  s.push_back({"c16_odd.gif", kt::MakeIndexedPage(37, 21, 4, kt::RandomPalette(1), [](uint32_t x, uint32_t y) {
                 return static_cast<uint8_t>((x * 3 + y * 5) % 16);
               })});
  // The cast wraps large values: in row 130, y * 3 is 390, whose low byte is 134.
  s.push_back({"c256.gif", kt::MakeIndexedPage(257, 131, 8, kt::RandomPalette(2), [](uint32_t x, uint32_t y) {
                 return static_cast<uint8_t>((x / 7) ^ (y * 3));
               })});
  // Noise: the compressed data is far larger than the 60 KB flush mark.
  kt::Lcg rng(9);
  // Captures rng by reference so that each pixel draws a new value.
  s.push_back({"noise.gif", kt::MakeIndexedPage(640, 400, 8, kt::RandomPalette(3), [&](uint32_t, uint32_t) {
                 return static_cast<uint8_t>(rng.Next() >> 24);
               })});
  s.push_back({"tall.gif", kt::MakeIndexedPage(1, 1000, 8, kt::RandomPalette(4), [](uint32_t, uint32_t y) {
                 return static_cast<uint8_t>(y);
               })});
  return s;
}

// Comparing the whole file also catches changes that a reader would accept, such as another colour
// order with matching indices.
TEST(GifWrite, TwoWhitePixelsAreTheExactFile) {
  PageBitmap page = kt::MakeOneBitPage(2, 1, [](uint32_t, uint32_t) { return false; });
  std::string path = kt::TempPath("white.gif");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_GIF));
  const std::vector<uint8_t> expected = {0x47, 0x49, 0x46, 0x38, 0x37, 0x61, 0x02, 0x00, 0x01, 0x00, 0x80, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00,
                                         0x02, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x4C, 0x0A, 0x00, 0x3B};
  EXPECT_EQ(expected, kt::ReadBytes(path));
  ImgFreePage(&page);
}

TEST(GifWrite, LongStreamsAreCutIntoSubBlocksAtEachFlush) {
  kt::Lcg rng(11);
  PageBitmap page = kt::MakeIndexedPage(800, 500, 8, kt::RandomPalette(5), [&](uint32_t, uint32_t) {
    return static_cast<uint8_t>(rng.Next() >> 24);
  });
  std::string path = kt::TempPath("noise.gif");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_GIF));
  std::vector<uint8_t> g = kt::ReadBytes(path);
  // Header, 256-entry table, image descriptor and minimum code size byte: the first sub-block
  // length is at 792. This holds only while the writer puts no extension before the image.
  size_t at = 13 + 768 + 10 + 1;
  size_t data = 0;
  std::vector<size_t> shortBlocks;
  while (g.at(at) != 0) {
    size_t n = g[at];
    if (n != 255) shortBlocks.push_back(n);
    data += n;
    at += n + 1;
  }
  // The walk stops on the zero terminator, so only the trailer byte may follow it.
  EXPECT_EQ(at + 2, g.size());
  EXPECT_EQ(0x3B, g.back());
  // Every 60 KB flush (0xF000 or 0xF001 bytes) ends in a block of 240 or
  // 241 bytes; the last short block ends the stream.
  EXPECT_GT(data, size_t{4 * 0xF000});
  // A flush adds at most 0xF001 bytes and leaves a short block, so 500000 bytes, for example,
  // would need at least 8 of them.
  ASSERT_GE(shortBlocks.size(), data / 0xF001);
  // 0xF000 is 61440 = 240 * 255 + 240, and one byte more leaves 241. The last entry is skipped
  // because the stream's tail can have another length; i + 1 also avoids wrapping below zero on an
  // empty list.
  for (size_t i = 0; i + 1 < shortBlocks.size(); ++i) EXPECT_TRUE(shortBlocks[i] == 240 || shortBlocks[i] == 241);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::LoadRgb(path));
  ImgFreePage(&page);
}

TEST(GifWrite, PeersReadKorvelGifsPixelExact) {
  KT_REQUIRE_PILLOW();
  KT_REQUIRE_TOOL("gif2rgb");
  std::vector<Sample> samples = MakeSamples();
  std::string dir = kt::TempDir();
  std::vector<std::string> paths;
  for (auto& s : samples) {
    paths.push_back(dir + "/" + s.name);
    ASSERT_EQ(IMG_OK, ImgSavePage(paths.back().c_str(), &s.page, FT_GIF)) << s.name;
  }
  std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(paths);
  for (size_t i = 0; i < samples.size(); ++i) {
    Sample& s = samples[i];
    SCOPED_TRACE(s.name);
    const std::string& path = paths[i];
    kt::Rgb want = kt::PageToRgb(s.page);
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(path));
    KT_EXPECT_SAME_PIXELS(want, pillow[i]);
    // With -1, gif2rgb writes interleaved RGB triplets to one file instead of a file per channel.
    ASSERT_EQ(0, kt::Run("gif2rgb -1 -o " + kt::Q(path + ".rgb") + " " + kt::Q(path)));
    // The raw output carries no dimensions, so they are taken from want and only the pixels are
    // replaced.
    kt::Rgb giflib = want;
    std::vector<uint8_t> raw = kt::ReadBytes(path + ".rgb");
    giflib.px.assign(raw.begin(), raw.end());
    KT_EXPECT_SAME_PIXELS(want, giflib);
    ImgFreePage(&s.page);
  }
}

TEST(GifWrite, FailuresEndTheSaveAndLeaveNoFile) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 300, 7, true);
  std::string path = kt::TempPath("fail.gif");
  img::testing::FailWritesAfter(1000);
  EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, FT_GIF));
  // Left on, the write failure could hide the allocation results expected below.
  img::testing::FailWritesAfter(-1);
  // The string table, the sub-block buffer and the row buffer in turn.
  for (long n = 0; n < 3; ++n) {
    img::testing::FailAllocationAfter(n);
    EXPECT_EQ(IMG_NO_MEMORY, ImgSavePage(path.c_str(), &page, FT_GIF)) << n;
    img::testing::FailAllocationAfter(-1);
  }
  EXPECT_TRUE(kt::ReadBytes(path).empty());
  // Exits with 1 if the directory lists anything. -A includes dot files, so a leftover under
  // another name is caught too, which reading path alone would miss.
  EXPECT_EQ(0, kt::Run("ls -A " + kt::Q(kt::TempDir()) + " | grep -q . && exit 1 || exit 0"));
  ImgFreePage(&page);
}

TEST(GifWrite, PagesTallerOrWiderThanGifAllowsAreRefused) {
  // GIF stores sizes in 16 bits, at most 65535; cut to that, 70000 would become 4464.
  PageBitmap page = kt::MakeOneBitPage(8, 70000, [](uint32_t, uint32_t) { return false; });
  std::string path = kt::TempPath("tall.gif");
  EXPECT_EQ(IMG_BAD_HEADER, ImgSavePage(path.c_str(), &page, FT_GIF));
  ImgFreePage(&page);
}

}  // namespace
