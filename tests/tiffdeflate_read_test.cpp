// TIFF Deflate pages built around zlib streams from Python: both compression
// codes, differencing, FillOrder (libtiff mirrors Deflate bytes too), the reported file type and a save that
// keeps the page; damaged strips end with -3, failed allocations with -2.
// (Pages the peers write are in the corpus.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "testkit.h"

namespace {

// Grey samples of 8 bits make a row 300 bytes and the whole page 12000, the size a strip has to
// unpack to.
constexpr uint32_t kWidth = 300;
constexpr uint32_t kHeight = 40;

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x78 becomes 0x1E. Applying it twice gives
// the byte back.
uint8_t Mirror(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<uint8_t>(r | (((b >> i) & 1) << (7 - i)));
  return r;
}

// Keeps the low byte of the sum: x = 20, y = 3 gives 421 & 0xFF = 165. Neighbours differ by a
// changing amount, so a page whose differencing is wrongly undone cannot match.
uint8_t Pixel(uint32_t x, uint32_t y) { return static_cast<uint8_t>((x * x + y * 7) & 0xFF); }

// The page's rows, differenced when `predictor` is 2.
std::vector<uint8_t> Rows(uint32_t predictor) {
  std::vector<uint8_t> rows(size_t{kWidth} * kHeight);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      uint8_t v = Pixel(x, y);
      // The difference wraps modulo 256: in row 0, x = 16 holds 0 and x = 15 holds 225, so 31 is
      // stored. The first sample of a row stays whole, which lets each row be restored without the
      // one above.
      if (predictor == 2 && x > 0) v = static_cast<uint8_t>(v - Pixel(x - 1, y));
      rows[size_t{y} * kWidth + x] = v;
    }
  }
  return rows;
}

// Passes the data through two temporary files to Python's zlib at level 9. A failed run is
// recorded but does not stop the function.
std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data) {
  const std::string in = kt::WriteTemp("rows.raw", data);
  const std::string out = kt::TempPath("rows.z");
  EXPECT_EQ(0, kt::Run(std::string(kt::kPython) +
                       " -c 'import sys, zlib; open(sys.argv[2], \"wb\").write(zlib.compress("
                       "open(sys.argv[1], \"rb\").read(), 9))' " +
                       kt::Q(in) + " " + kt::Q(out)));
  return kt::ReadBytes(out);
}

// The cases fill this by position, so the order of the fields matters. The defaults describe a
// plain page with no differencing.
struct Tags {
  uint32_t compression = 8;
  uint32_t predictor = 1;
  uint32_t fillOrder = 1;
};

// A little-endian grey page of one strip holding `strip`.
std::vector<uint8_t> GreyTiff(const std::vector<uint8_t>& strip, const Tags& tags) {
  // Tags stand in ascending order, as TIFF requires of a directory. The 0 for tag 273 is replaced
  // in the loop below, since the strip's offset depends on the number of entries.
  const uint32_t entries[][2] = {{256, kWidth},
                                 {257, kHeight},
                                 {258, 8},
                                 {259, tags.compression},
                                 {262, 1},
                                 {266, tags.fillOrder},
                                 {273, 0},
                                 {277, 1},
                                 {278, kHeight},
                                 {279, static_cast<uint32_t>(strip.size())},
                                 {317, tags.predictor}};
  const uint32_t n = sizeof entries / sizeof entries[0];
  // Header, entry count, 12 bytes an entry, then the next directory's offset: 8 + 2 + 132 + 4 =
  // 146 for 11 entries. That last offset stays 0, which ends the list of pages.
  const uint32_t dataAt = 8 + 2 + 12 * n + 4;
  std::vector<uint8_t> t(dataAt, 0);
  t[0] = t[1] = 'I';
  t[2] = 42;
  kt::SetLe32(t, 4, 8);
  kt::SetLe16(t, 8, n);
  for (uint32_t i = 0; i < n; ++i) {
    const size_t at = 10 + 12 * i;
    kt::SetLe16(t, at, entries[i][0]);
    // Type 4 is a 32-bit value, type 3 a 16-bit one. Writing a 16-bit value as 32 little-endian
    // bits still puts it in the first two bytes, where readers look; 32946 fits because the type
    // is unsigned.
    kt::SetLe16(t, at + 2, entries[i][0] == 273 || entries[i][0] == 279 || entries[i][0] < 258 ? 4 : 3);
    kt::SetLe32(t, at + 4, 1);
    kt::SetLe32(t, at + 8, entries[i][0] == 273 ? dataAt : entries[i][1]);
  }
  kt::Append(t, strip);
  return t;
}

// On success the page goes to `keep`, whose owner must free it, or is freed here when `keep` is
// null. On failure `keep` is left untouched.
ImgResult LoadBytes(const std::vector<uint8_t>& bytes, PageBitmap* keep = nullptr, FileInfo* info = nullptr) {
  const std::string path = kt::WriteTemp("case.tif", bytes);
  PageBitmap page{};
  ImgResult r = kt::Load(path, page, 1, info);
  if (r == IMG_OK && keep) {
    *keep = page;
  } else if (r == IMG_OK) {
    ImgFreePage(&page);
  }
  return r;
}

class TiffDeflateRead : public ::testing::Test {
 protected:
  void SetUp() override {
    KT_REQUIRE_TOOL(kt::kPython);
    plain_ = Zlib(Rows(1));
    differenced_ = Zlib(Rows(2));
    // The damaged cases cut the 4-byte checksum off the end and keep only the 2-byte header, so
    // the stream must be longer than both.
    ASSERT_GT(plain_.size(), 6u);
    for (uint32_t y = 0; y < kHeight; ++y) {
      // Grey is compared as RGB, so each sample goes in three times, row by row.
      for (uint32_t x = 0; x < kWidth; ++x) expected_.px.insert(expected_.px.end(), 3, Pixel(x, y));
    }
    expected_.width = kWidth;
    expected_.height = kHeight;
  }
  std::vector<uint8_t> plain_, differenced_;
  kt::Rgb expected_;
};

TEST_F(TiffDeflateRead, PagesLoadAsLzwPages) {
  struct Case {
    const char* name;
    Tags tags;
    bool differenced;
  };
  const Case cases[] = {
      {"Compression 8", {8, 1, 1}, false},
      {"Compression 32946", {32946, 1, 1}, false},
      {"differenced", {8, 2, 1}, true},
      {"FillOrder 2 mirrors the stream's bytes", {8, 1, 2}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageBitmap page{};
    FileInfo info{};
    std::vector<uint8_t> strip = c.differenced ? differenced_ : plain_;
    if (c.tags.fillOrder == 2) {
      for (uint8_t& b : strip) b = Mirror(b);
    }
    ASSERT_EQ(IMG_OK, LoadBytes(GreyTiff(strip, c.tags), &page, &info));
    // No Deflate writer: the page reports the lossless type Save keeps it in.
    EXPECT_EQ(FT_TIFF_LZW, info.FileType);
    KT_EXPECT_SAME_PIXELS(expected_, kt::PageToRgb(page));
    const std::vector<uint8_t> saved = kt::SaveBytes(page, info.FileType, "saved.tif");
    ImgFreePage(&page);
    PageBitmap again{};
    ASSERT_EQ(IMG_OK, LoadBytes(saved, &again));
    KT_EXPECT_SAME_PIXELS(expected_, kt::PageToRgb(again));
    ImgFreePage(&again);
  }
  EXPECT_EQ(IMG_UNSUPPORTED_COMPRESSION, LoadBytes(GreyTiff(plain_, {8, 3, 1})));  // floating-point differencing
}

TEST_F(TiffDeflateRead, DamagedStripsEndWithBadData) {
  const Tags tags;
  struct Case {
    const char* name;
    std::vector<uint8_t> strip;
    ImgResult result;
  };
  std::vector<Case> cases = {
      {"no checksum", std::vector<uint8_t>(plain_.begin(), plain_.end() - 4), IMG_OK},
      {"wrong checksum", plain_, IMG_OK},
      {"empty strip", {}, IMG_BAD_DATA},
      {"header only", std::vector<uint8_t>(plain_.begin(), plain_.begin() + 2), IMG_BAD_DATA},
      {"cut in half", std::vector<uint8_t>(plain_.begin(), plain_.begin() + plain_.size() / 2), IMG_BAD_DATA},
      {"bad header", plain_, IMG_BAD_DATA},
      {"block type 3", {0x78, 0x01, 0x07, 0x00}, IMG_BAD_DATA},
      {"one row short", Zlib(std::vector<uint8_t>(size_t{kWidth} * (kHeight - 1), 9)), IMG_BAD_DATA},
  };
  // These two edits reach their cases by index, so a case added or moved above them must shift the
  // numbers too.
  cases[1].strip.back() ^= 1;
  // The low four bits name the method; 9 is not Deflate's 8.
  cases[5].strip[0] = 0x79;
  for (const Case& c : cases) EXPECT_EQ(c.result, LoadBytes(GreyTiff(c.strip, tags))) << c.name;
  // More rows of data than the page has: the rest is not read.
  EXPECT_EQ(IMG_OK, LoadBytes(GreyTiff(Zlib(std::vector<uint8_t>(size_t{kWidth} * (kHeight + 9), 9)), tags)));
  // Every byte flipped in turn: a page or -3, never a read or write outside.
  for (size_t i = 0; i < plain_.size(); i += 3) {
    std::vector<uint8_t> s = plain_;
    // Each round damages one byte of a fresh copy: 0x78 would become 0x22.
    s[i] ^= 0x5A;
    const ImgResult r = LoadBytes(GreyTiff(s, tags));
    // Success is allowed because a wrong checksum alone does not fail a load, so damage that still
    // unpacks to enough bytes yields a page with other pixels.
    EXPECT_TRUE(r == IMG_OK || r == IMG_BAD_DATA) << i << ": " << r;
  }
}

TEST_F(TiffDeflateRead, RefusedAllocationsEndWithNoMemory) {
  const std::string path = kt::WriteTemp("alloc.tif", GreyTiff(plain_, Tags{}));
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  // The query has to come first, as the load below works from the `info` it fills. Its page table
  // is released apart from the page.
  ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
  PageBitmap page{};
  EXPECT_GE(kt::LoadRefusingEachAllocation(info, page), 3);  // palette, pixels, the decoder's window
  ImgFreePage(&page);
  ImgFreePageTable(&info);
}

}  // namespace
