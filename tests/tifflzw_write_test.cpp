// The TIFF LZW writer: the exact strip of the smallest page, pages of every
// depth read back pixel-exact by libtiff (through tiffcp and Pillow) and by
// Korvel, including streams far past the 60 KB flush mark.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/cursor.h"
#include "core/io.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

// The single LONG value of a tag in a file we wrote (directory at 8).
uint32_t TagValue(const std::vector<uint8_t>& t, uint32_t tag) {
  uint32_t n = img::Le16(&t[8]);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = &t[10 + 12 * i];
    if (img::Le16(e) == tag) return img::Le32(e + 8);
  }
  return 0;
}
uint32_t StripByteCounts(const std::vector<uint8_t>& t) { return TagValue(t, 279); }

TEST(TiffLzwWrite, EightWhitePixelsAreTheExactStrip) {
  PageBitmap page = kt::MakeOneBitPage(8, 1, [](uint32_t, uint32_t) { return false; });
  std::string path = kt::TempPath("white.tif");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_TIFF_LZW));
  std::vector<uint8_t> t = kt::ReadBytes(path);
  ASSERT_EQ(198u + 4, t.size());
  EXPECT_EQ((std::vector<uint8_t>{0x80, 0x3F, 0xE0, 0x20}), std::vector<uint8_t>(t.begin() + 198, t.end()));
  EXPECT_EQ(4u, StripByteCounts(t));
  ImgFreePage(&page);
}

TEST(TiffLzwWrite, LibtiffReadsKorvelFilesPixelExact) {
  KT_REQUIRE_TOOL("tiffcp");
  KT_REQUIRE_PILLOW();
  struct Sample {
    std::string name;
    PageBitmap page;
  };
  kt::Lcg rng(21);
  std::vector<Sample> samples;
  samples.push_back({"fax.tif", kt::MakeFaxLikePage(1720, 900, 2)});
  samples.push_back({"dither.tif", kt::MakeFaxLikePage(1000, 700, 3, true)});
  samples.push_back({"odd1.tif", kt::MakeFaxLikePage(37, 11, 4, true)});
  samples.push_back({"c16.tif", kt::MakeIndexedPage(53, 29, 4, kt::RandomPalette(1), [](uint32_t x, uint32_t y) {
                       return static_cast<uint8_t>((x + 3 * y) & 15);
                     })});
  samples.push_back({"noise8.tif", kt::MakeIndexedPage(640, 400, 8, kt::RandomPalette(2), [&](uint32_t, uint32_t) {
                       return static_cast<uint8_t>(rng.Next() >> 24);
                     })});
  samples.push_back({"rgb.tif", kt::MakeRgbPage(301, 203, [](uint32_t x, uint32_t y) {
                       return (x * 5) << 16 | (y * 3) << 8 | ((x ^ y) & 0xFF);
                     })});
  samples.push_back({"noise24.tif", kt::MakeRgbPage(400, 300, [&](uint32_t, uint32_t) { return rng.Next() >> 8; })});
  std::string dir = kt::TempDir();
  std::vector<std::string> paths;
  for (auto& s : samples) {
    paths.push_back(dir + "/" + s.name);
    ASSERT_EQ(IMG_OK, ImgSavePage(paths.back().c_str(), &s.page, FT_TIFF_LZW)) << s.name;
  }
  std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(paths);
  for (size_t i = 0; i < samples.size(); ++i) {
    auto& s = samples[i];
    SCOPED_TRACE(s.name);
    const std::string& path = paths[i];
    std::vector<uint8_t> t = kt::ReadBytes(path);
    // One strip right after the header: its byte count reaches the end.
    EXPECT_EQ(t.size(), TagValue(t, 273) + StripByteCounts(t));
    // libtiff decodes every strip without complaint.
    EXPECT_EQ(0, kt::Run("tiffcp -c none " + kt::Q(path) + " " + kt::Q(path + ".raw.tif") + " 2>&1 | grep . && exit 1 || exit 0"));
    kt::Rgb want = kt::PageToRgb(s.page);
    KT_EXPECT_SAME_PIXELS(want, pillow[i]);
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(path));
    ImgFreePage(&s.page);
  }
}

TEST(TiffLzwWrite, RgbPageIsLeftUnchanged) {
  PageBitmap page = kt::MakeRgbPage(31, 9, [](uint32_t x, uint32_t y) { return x * 0x010203u + y * 0x300000u; });
  size_t bytes = size_t{img::RowStrideFor(31, 24)} * 9;
  std::vector<uint8_t> before(page.Bits, page.Bits + bytes);
  ASSERT_EQ(IMG_OK, ImgSavePage(kt::TempPath("rgb.tif").c_str(), &page, FT_TIFF_LZW));
  EXPECT_EQ(before, std::vector<uint8_t>(page.Bits, page.Bits + bytes));
  ImgFreePage(&page);
}

TEST(TiffLzwWrite, FailuresEndTheSave) {
  PageBitmap page = kt::MakeFaxLikePage(1720, 400, 8, true);
  std::string path = kt::TempPath("fail.tif");
  img::testing::FailWritesAfter(5000);
  EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, FT_TIFF_LZW));
  img::testing::FailWritesAfter(-1);
  // Each allocation of the save in turn, in a thread that has not saved
  // before: its first 1-bit save also makes the thread's table of children.
  std::thread([&] {
    for (long n = 0;; ++n) {
      img::testing::FailAllocationAfter(n);
      const ImgResult r = ImgSavePage(path.c_str(), &page, FT_TIFF_LZW);
      img::testing::FailAllocationAfter(-1);
      if (r == IMG_OK) break;
      EXPECT_EQ(IMG_NO_MEMORY, r) << n;
      EXPECT_TRUE(kt::ReadBytes(path).empty()) << n;
    }
  }).join();
  // The table of children alone (2 MB; the other blocks are smaller).
  std::thread([&] {
    img::testing::FailAllocationsAbove(size_t{1} << 20);
    EXPECT_EQ(IMG_NO_MEMORY, ImgSavePage(kt::TempPath("fail2.tif").c_str(), &page, FT_TIFF_LZW));
    img::testing::FailAllocationsAbove(0);
  }).join();
  EXPECT_TRUE(kt::ReadBytes(kt::TempPath("fail2.tif")).empty());
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::LoadRgb(path));
  ImgFreePage(&page);
}

}  // namespace
