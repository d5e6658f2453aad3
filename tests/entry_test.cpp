// The entry points' contract: records untouched on failure, saves that never
// destroy an existing file, the page limits, and the load's shared
// adjustments (default resolutions, line doubling).
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <atomic>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/lines.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The save is checked with EXPECT, so a failed one marks the test as failed but the path still
// comes back. The page stays with the caller, who frees it.
std::string SavedPage(const std::string& name, PageBitmap& page, int type = FT_WIN_BMP) {
  std::string path = kt::TempPath(name);
  EXPECT_EQ(ImgSavePage(path.c_str(), &page, type), IMG_OK);
  return path;
}

// Counts the entries directly in dir, without going into subdirectories. A symlink counts even if
// its target is gone, so a stray link shows up as well as a stray temporary.
size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file() || e.is_symlink();
  return n;
}

TEST(Save, AFailedWriteLeavesTheExistingFileAndNoTemporaryBehind) {
  std::string dir = kt::TempDir() + "/out";
  fs::create_directories(dir);
  std::string target = dir + "/page.bmp";
  Bytes old(5000, 0xAB);
  kt::WriteBytes(target, old);
  PageBitmap page = kt::MakeRgbPage(300, 200, [](uint32_t x, uint32_t y) { return x ^ (y << 8); });
  // The budget is in bytes. The page has rows of 900 bytes, so the BMP takes 54 + 200 * 900 =
  // 180054: 0 fails at once, 54 lets just the two headers (14 + 40) through, and 70000 stops among
  // the pixels.
  for (long long budget : {0LL, 54LL, 70000LL}) {
    img::testing::FailWritesAfter(budget);
    EXPECT_EQ(ImgSavePage(target.c_str(), &page, FT_WIN_BMP), IMG_IO_ERROR) << budget;
    // The limit outlasts the save, so it is lifted before anything else. The check in between is
    // an EXPECT because an ASSERT would return with the limit still set.
    img::testing::FailWritesAfter(-1);
    EXPECT_EQ(kt::ReadBytes(target), old) << budget;
    // The target itself is the one file; a temporary left beside it would make two.
    EXPECT_EQ(FilesIn(dir), 1u) << budget;
  }
  img::testing::FailAllocationAfter(0);
  EXPECT_EQ(ImgSavePage(target.c_str(), &page, FT_WIN_BMP), IMG_NO_MEMORY);
  img::testing::FailAllocationAfter(-1);
  EXPECT_EQ(kt::ReadBytes(target), old);
  ImgFreePage(&page);
}

TEST(Save, AFullDeviceGivesAnIoError) {
  // Linux answers writes to this device with "no space left", a real failure rather than an
  // injected one. Systems without it skip the test.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  PageBitmap page = kt::MakeRgbPage(300, 300, [](uint32_t x, uint32_t) { return x; });
  EXPECT_EQ(ImgSavePage("/dev/full", &page, FT_WIN_BMP), IMG_IO_ERROR);
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  // A save that renamed a finished temporary over its target would turn the device node into a
  // regular file.
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  ImgFreePage(&page);
}

TEST(Save, ReplacesCompletelyKeepsLinksAndPermissions) {
  std::string dir = kt::TempDir();
  std::string target = dir + "/real.bmp";
  kt::WriteBytes(target, Bytes(100000, 1));
  // A new file under the common umask 022 would get 0644, so finding 0640 afterwards means the
  // mode was carried over.
  chmod(target.c_str(), 0640);
  std::string link = dir + "/link.bmp";
  // The relative link target is resolved from the link's own directory, so the working directory
  // of the test does not matter.
  fs::create_symlink("real.bmp", link);
  PageBitmap page = kt::MakeOneBitPage(16, 2, [](uint32_t x, uint32_t) { return x < 4; });
  ASSERT_EQ(ImgSavePage(link.c_str(), &page, FT_WIN_BMP), IMG_OK);
  EXPECT_TRUE(fs::is_symlink(link));
  // 62 is 14 + 40 header bytes plus two palette entries of 4. A row of 16 pixels takes 2 bytes,
  // padded to 4, so the file has 70 bytes and nothing of the old 100000 may remain.
  EXPECT_EQ(fs::file_size(target), 62u + 2 * 4);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ImgFreePage(&page);
}

// A save over an existing file sends its data to the disk as it goes; a
// page of several such steps, through the buffer (TIFF) and straight from
// the page rows (BMP), must still write what a save to a new name writes.
TEST(Save, ReplacingALargeFileWritesWhatANewFileGets) {
  PageBitmap page = kt::MakeRgbPage(1800, 1700, [](uint32_t x, uint32_t y) { return x * 2654435761u ^ y * 40503u; });
  for (int type : {FT_TIFF_RAW, FT_WIN_BMP}) {
    SCOPED_TRACE(type);
    const Bytes fresh = kt::ReadBytes(SavedPage("fresh", page, type));
    std::string target = kt::TempPath("replaced");
    // The old file, 20 MiB, is longer than either new one, so a tail that was not cut off would
    // fail the comparison below.
    kt::WriteBytes(target, Bytes(20u << 20, 9));
    ASSERT_EQ(ImgSavePage(target.c_str(), &page, type), IMG_OK);
    EXPECT_GT(fresh.size(), size_t{8} << 20);  // more than one step
    EXPECT_TRUE(kt::ReadBytes(target) == fresh);
  }
  ImgFreePage(&page);
}

TEST(Save, RefusalsTouchNothing) {
  std::string target = kt::TempPath("keep.bmp");
  Bytes old(10, 7);
  kt::WriteBytes(target, old);
  PageBitmap page = kt::MakeRgbPage(4, 4, [](uint32_t, uint32_t) { return 0; });
  EXPECT_EQ(ImgSavePage(target.c_str(), &page, 20), IMG_UNKNOWN_FORMAT);
  EXPECT_EQ(ImgSavePage(target.c_str(), &page, -1), IMG_UNKNOWN_FORMAT);
  // G4 codes black and white only, so a 24-bit page is refused for its depth although the format
  // is known.
  EXPECT_EQ(ImgSavePage(target.c_str(), &page, FT_TIFF_G4), IMG_UNSUPPORTED_DEPTH);
  EXPECT_EQ(kt::ReadBytes(target), old);
  EXPECT_EQ(ImgSavePage((kt::TempDir() + "/no/such/dir/x.bmp").c_str(), &page, FT_WIN_BMP), IMG_IO_ERROR);
  std::string tooLong(kMaxPathLength + 1, 'a');
  EXPECT_EQ(ImgSavePage(tooLong.c_str(), &page, FT_WIN_BMP), IMG_IO_ERROR);
  ImgFreePage(&page);
}

TEST(Save, ThePageIsUnchangedBySaving) {
  PageBitmap page = kt::MakeFaxLikePage(500, 60, 9);
  // The record holds a pointer to the pixels, so comparing records cannot show a change behind it.
  // Pixel bytes and line pointers are therefore copied separately.
  Bytes store(page.Bits, page.Bits + 60 * 40);
  std::vector<uint8_t*> lines(PageLines(page), PageLines(page) + page.Height);
  PageBitmap before = page;
  for (int type : {FT_WIN_BMP, FT_OS2_BMP12, FT_OS2_BMP20}) SavedPage("u.bmp", page, type);
  EXPECT_EQ(0, std::memcmp(&before, &page, sizeof page));
  EXPECT_EQ(Bytes(page.Bits, page.Bits + 60 * 40), store);
  EXPECT_EQ(std::vector<uint8_t*>(PageLines(page), PageLines(page) + page.Height), lines);
  ImgFreePage(&page);
}

TEST(Load, FailuresLeaveTheCallersRecordsAsTheyWere) {
  PageBitmap src = kt::MakeRgbPage(10, 10, [](uint32_t, uint32_t) { return 0x123456; });
  std::string path = SavedPage("p.bmp", src);
  ImgFreePage(&src);

  FileInfo info{};
  std::strcpy(info.FileName, path.c_str());
  ASSERT_EQ(ImgQueryFile(&info), IMG_OK);
  // Pages count from 1 and a BMP holds one, so 2 is the first number past the end.
  for (int bad : {0, 2, -1}) {
    info.CurrentPage = bad;
    PageBitmap page{};
    // Nonzero marks: a load that cleared the record or stored a width before it failed would be
    // caught by the memcmp.
    page.Width = 77;
    page.PaletteHandle = 4242;
    PageBitmap before = page;
    EXPECT_EQ(ImgLoadPage(&info, &page), IMG_BAD_HEADER) << bad;
    EXPECT_EQ(0, std::memcmp(&before, &page, sizeof page));
    EXPECT_EQ(info.CurrentPage, bad);
  }
  // Memory failures at each allocation of the load end with -2 and no page.
  for (long n = 0; n < 4; ++n) {
    // The loop above left -1 here, which would fail as a bad page before memory came into play.
    info.CurrentPage = 1;
    PageBitmap page{};
    // Lets n allocations succeed and fails the next. The loop ends at the first n that is enough
    // for the whole load.
    img::testing::FailAllocationAfter(n);
    ImgResult r = ImgLoadPage(&info, &page);
    img::testing::FailAllocationAfter(-1);
    if (r == IMG_OK) {
      ImgFreePage(&page);
      break;
    }
    EXPECT_EQ(r, IMG_NO_MEMORY) << n;
    EXPECT_EQ(page.Bits, nullptr);
  }
  // The display palette slot passes through a successful load.
  info.CurrentPage = 1;
  PageBitmap page{};
  page.PaletteHandle = 99;
  ASSERT_EQ(ImgLoadPage(&info, &page), IMG_OK);
  EXPECT_EQ(page.PaletteHandle, 99u);
  ImgFreePage(&page);
  ImgFreePageTable(&info);
}

TEST(Load, DefaultResolutionsAndLineDoubling) {
  struct Case {
    uint32_t width, height, bpp;
    // Expected values after the load. Width 2400 is the edge where the default becomes 300; 2399
    // still gets 200. The first case starts at 98 lines per inch, and doubling makes that 196 and
    // the height 2200.
    uint32_t xres, yres, heightAfter;
  } cases[] = {
      {1728, 1100, 1, 204, 196, 2200},  // 204 x 98, then doubled
      {1728, 2200, 1, 204, 196, 2200},
      {2400, 10, 1, 300, 300, 10},
      {2399, 10, 1, 200, 200, 10},
      {1728, 1100, 8, 204, 98, 1100},  // only 1-bit pages are doubled
  };
  std::vector<uint8_t> pal(768, 0);
  for (const Case& c : cases) {
    PageBitmap src = c.bpp == 1 ? kt::MakeOneBitPage(c.width, c.height, [](uint32_t x, uint32_t y) { return x == y; })
                                : kt::MakeIndexedPage(c.width, c.height, 8, pal, [](uint32_t, uint32_t) { return 0; });
    std::string path = SavedPage("r.bmp", src);
    ImgFreePage(&src);
    PageBitmap page{};
    ASSERT_EQ(kt::Load(path, page), IMG_OK);
    EXPECT_EQ(page.XResolution, c.xres) << c.width << "x" << c.height;
    EXPECT_EQ(page.YResolution, c.yres) << c.width << "x" << c.height;
    EXPECT_EQ(page.Height, c.heightAfter) << c.width << "x" << c.height;
    if (c.heightAfter == 2 * c.height) {
      // Doubled lines share their run line; inverting such a page inverts each once.
      EXPECT_EQ(PageLines(page)[0], PageLines(page)[1]);
      kt::Rgb before = kt::PageToRgb(page);
      img::InvertPage(page);
      kt::Rgb after = kt::PageToRgb(page);
      // px has 3 bytes per pixel, so index 0 is the first pixel of row 0 and 3 * width that of row
      // 1. Inverting the shared line once per row would flip it twice and leave both unchanged.
      EXPECT_EQ(after.px[0], 255 - before.px[0]);
      EXPECT_EQ(after.px[3 * c.width], 255 - before.px[3 * c.width]);
    }
    ImgFreePage(&page);
  }
}

TEST(Limits, PageSizesAreCheckedBeforeAllocation) {
  struct Case {
    uint32_t w, h, bpp;
    // Rows are padded to 4 bytes and must stay below 65536: 21844 * 3 = 65532 passes, while 21845
    // * 3 = 65535 and 65533 would both pad to 65536. The 20000 x 60000 page has valid rows of
    // 60000 bytes but needs 3.6 billion in total, hence the memory code.
    ImgResult code;
  } cases[] = {
      {32767, 32767, 1, IMG_OK},     {32768, 1, 1, IMG_BAD_HEADER},   {16384, 16384, 24, IMG_OK},
      {21844, 1, 24, IMG_OK},        {21845, 1, 24, IMG_BAD_HEADER},  {65532, 1, 8, IMG_OK},
      {65533, 1, 8, IMG_BAD_HEADER}, {0, 5, 8, IMG_BAD_HEADER},       {5, 0, 1, IMG_BAD_HEADER},
      {20000, 60000, 24, IMG_NO_MEMORY}, {10, 10, 16, IMG_UNSUPPORTED_DEPTH},
  };
  // The check takes bare numbers, so the huge sizes cost no memory here.
  for (const Case& c : cases) EXPECT_EQ(img::CheckPageSize(c.w, c.h, c.bpp), c.code) << c.w << "x" << c.h << "x" << c.bpp;

  // A header claiming a page wider than a run can hold is refused on load.
  PageBitmap src = kt::MakeOneBitPage(8, 1, [](uint32_t, uint32_t) { return false; });
  std::string path = SavedPage("wide.bmp", src);
  ImgFreePage(&src);
  Bytes f = kt::ReadBytes(path);
  // The width is a little-endian field at offset 18, after the 14-byte file header and the 4-byte
  // size field. 0x9000 is above the 32767 allowed for 1-bit pages.
  f[18] = 0x00, f[19] = 0x90;  // width 36864
  kt::WriteBytes(path, f);
  PageBitmap page{};
  EXPECT_EQ(kt::Load(path, page), IMG_BAD_HEADER);
}

TEST(Load, ConcurrentLoadsOnSeparateRecords) {
  // The library keeps its working state per call, so threads may load at once.
  PageBitmap src = kt::MakeFaxLikePage(1000, 300, 11);
  std::string path = SavedPage("mt.bmp", src);
  // Taken before the threads start; they share it and the path by reference and just read them.
  kt::Rgb expect = kt::PageToRgb(src);
  ImgFreePage(&src);
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        PageBitmap page{};
        // A failed load is not reported here; it shows as a count below 40.
        if (kt::Load(path, page) != IMG_OK) continue;
        if (kt::Diff(kt::PageToRgb(page), expect).empty()) ++good;
        ImgFreePage(&page);
      }
    });
  // All threads must end before path, expect and good go out of scope.
  for (auto& t : threads) t.join();
  // 8 threads times 5 loads, each matching the source pixel for pixel.
  EXPECT_EQ(good.load(), 40);
}

}  // namespace
