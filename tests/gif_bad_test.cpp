// Broken and unusual GIF files: refused with the right code, or loaded with
// what could be decoded, never read or written outside the page.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "testkit.h"

namespace {

// A GIF of 8-bit grey roots, written code by code so that the stream can
// carry defects no encoder makes. Each code is written at the width a
// decoder expects after the codes before it.
struct CodeWriter {
  std::vector<uint8_t> bytes;
  uint64_t acc = 0;
  uint32_t count = 0, width = 9, next = 258;
  bool havePrev = false;

  void Raw(uint32_t code) {
    acc |= uint64_t{code} << count;
    count += width;
    while (count >= 8) {
      bytes.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      count -= 8;
    }
  }
  void Clear() {
    Raw(256);
    width = 9;
    next = 258;
    havePrev = false;
  }
  // A root: after the first code each code adds an entry in the decoder.
  void Root(uint8_t v) {
    Raw(v);
    if (havePrev && next < 4096) {
      ++next;
      if (next == (1u << width) && width < 12) ++width;
    }
    havePrev = true;
  }
  std::vector<uint8_t> Gif(uint32_t w, uint32_t h, bool endCode) {
    if (endCode) Raw(257);
    if (count) bytes.push_back(static_cast<uint8_t>(acc));
    std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                              static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 0x87, 0, 0};
    for (int i = 0; i < 256; ++i)
      for (int k = 0; k < 3; ++k) g.push_back(static_cast<uint8_t>(i));
    const uint8_t desc[] = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                            static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8), 0, 8};
    g.insert(g.end(), desc, desc + sizeof desc);
    for (size_t at = 0; at < bytes.size(); at += 255) {
      size_t n = std::min<size_t>(255, bytes.size() - at);
      g.push_back(static_cast<uint8_t>(n));
      g.insert(g.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    g.push_back(0);
    g.push_back(0x3B);
    return g;
  }
};

// Element-wise, which keeps GCC 12's bounds warnings quiet.
void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& from, size_t a, size_t b) {
  for (size_t i = a; i < b; ++i) to.push_back(from[i]);
}

uint8_t Grey(uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 13); }

// The grey pixels of the first `rows` rows of a w x h image, the rest 0.
kt::Rgb Expected(uint32_t w, uint32_t h, size_t pixels) {
  kt::Rgb e;
  e.width = w;
  e.height = h;
  e.px.assign(size_t{w} * h * 3, 0);
  for (size_t i = 0; i < pixels; ++i) std::memset(&e.px[3 * i], Grey(i % w, i / w), 3);
  return e;
}

kt::Rgb LoadBytes(const std::vector<uint8_t>& g, ImgResult expect = IMG_OK) {
  std::string path = kt::TempPath("case.gif");
  kt::WriteBytes(path, g);
  PageBitmap page{};
  EXPECT_EQ(expect, kt::Load(path, page));
  if (expect != IMG_OK) return {};
  kt::Rgb img = kt::PageToRgb(page);
  ImgFreePage(&page);
  return img;
}

TEST(GifBad, DeferredClearIsValidAndFullTableAddsNothing) {
  // 100 x 100 roots without any Clear after the first: the table is full
  // after 3838 codes and the codes stay 12 bits wide.
  CodeWriter w;
  w.Clear();
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 100; ++x) w.Root(Grey(x, y));
  EXPECT_EQ(4096u, w.next);
  KT_EXPECT_SAME_PIXELS(Expected(100, 100, 10000), LoadBytes(w.Gif(100, 100, true)));
}

TEST(GifBad, LzwDefectsKeepTheRowsDecodedSoFar) {
  struct Case {
    const char* name;
    size_t goodPixels;  // roots written before the defect
    int defect;         // 0: data ends without End code, 1: code beyond next, 2: undefined first code
  };
  const Case cases[] = {
      {"no end code", 2500, 0}, {"code beyond next free", 777, 1}, {"undefined first code", 0, 2},
      {"ends inside a string", 4321, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CodeWriter w;
    w.Clear();
    for (size_t i = 0; i < c.goodPixels; ++i) w.Root(Grey(i % 50, i / 50));
    if (c.defect == 1) w.Raw(2000);  // 11 bits wide by now; next free is 1034
    if (c.defect == 2) w.Raw(258);
    for (int i = 0; c.defect && i < 100; ++i) w.Raw(1);  // never reached
    KT_EXPECT_SAME_PIXELS(Expected(50, 100, c.goodPixels), LoadBytes(w.Gif(50, 100, c.defect != 0)));
  }
}

TEST(GifBad, MoreDataThanThePageHoldsIsIgnored) {
  CodeWriter w;
  w.Clear();
  for (size_t i = 0; i < 10 * 10 + 500; ++i) w.Root(Grey(i % 10, i / 10));
  KT_EXPECT_SAME_PIXELS(Expected(10, 10, 100), LoadBytes(w.Gif(10, 10, true)));
}

// A small file of each depth in every length: each prefix loads or fails
// with a code; once the image data has begun, the prefix loads.
TEST(GifBad, EveryTruncationEndsCleanly) {
  std::vector<PageBitmap> pages;
  pages.push_back(kt::MakeFaxLikePage(150, 45, 1, true));
  pages.push_back(kt::MakeIndexedPage(23, 17, 4, std::vector<uint8_t>(768, 99),
                                      [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x ^ y) & 15); }));
  for (auto& p : pages) {
    std::string path = kt::TempPath("full.gif");
    ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &p, FT_GIF));
    std::vector<uint8_t> g = kt::ReadBytes(path);
    size_t dataStart = 13 + 3 * (2u << (g[10] & 7)) + 11;
    // Every length through the headers and the start of the data, then a
    // sample of the rest.
    for (size_t n = 0; n < g.size(); n += n < dataStart + 300 ? 1 : 13) {
      std::vector<uint8_t> part(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(n));
      kt::WriteBytes(path, part);
      PageBitmap page{};
      ImgResult r = kt::Load(path, page);
      if (n >= dataStart) {
        EXPECT_EQ(IMG_OK, r) << n;
      } else {
        EXPECT_LT(r, 0) << n;
      }
      if (r == IMG_OK) {
        kt::PageToRgb(page);
        ImgFreePage(&page);
      }
    }
    ImgFreePage(&p);
  }
}

TEST(GifBad, InterlacedOneBitImageCutShortKeepsItsFirstPasses) {
  KT_REQUIRE_TOOL("convert");
  std::string full = kt::TempPath("full.gif");
  ASSERT_EQ(0, kt::Run("convert -size 120x64 -seed 3 plasma:fractal -colorspace gray -monochrome -interlace GIF " +
                       kt::Q(full)));
  kt::Rgb whole = kt::LoadRgb(full);
  std::vector<uint8_t> g = kt::ReadBytes(full);
  g.resize(g.size() / 3);
  kt::Rgb part = LoadBytes(g);
  ASSERT_EQ(whole.width, part.width);
  // Pass 1 (rows 0, 8, ...) lies in the first third of the data; the last
  // row, in the last pass, was never decoded and is white.
  for (uint32_t y = 0; y < 64; y += 8)
    for (uint32_t x = 0; x < 120; ++x) ASSERT_EQ(whole.at(x, y)[0], part.at(x, y)[0]) << x << "," << y;
  for (uint32_t x = 0; x < 120; ++x) ASSERT_EQ(255, part.at(x, 63)[0]);
}

// A 2-colour GIF of index (x + y) % 3 != 0, coded with a Clear before every
// pixel so that every code stays 3 bits wide.
std::vector<uint8_t> TwoColourGif(const uint8_t (&zero)[3], const uint8_t (&one)[3], uint32_t w, uint32_t h) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0,
                            0x80, 0, 0};
  g.insert(g.end(), zero, zero + 3);
  g.insert(g.end(), one, one + 3);
  const uint8_t desc[] = {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(w), 0, static_cast<uint8_t>(h), 0, 0, 2};
  g.insert(g.end(), desc, desc + sizeof desc);
  std::vector<uint8_t> data;
  uint32_t acc = 0, count = 0;
  auto code = [&](uint32_t c) {
    acc |= c << count;
    for (count += 3; count >= 8; count -= 8, acc >>= 8) data.push_back(static_cast<uint8_t>(acc));
  };
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) code(4), code((x + y) % 3 != 0);
  code(5);
  if (count) data.push_back(static_cast<uint8_t>(acc));
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t n = std::min<size_t>(255, data.size() - at);
    g.push_back(static_cast<uint8_t>(n));
    Append(g, data, at, at + n);
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

TEST(GifBad, TwoColourTablesShowTheLighterColourAsWhite) {
  enum Shows { kOneWhite, kZeroWhite, kAllBlack, kAllWhite };
  struct Case {
    const char* name;
    uint8_t zero[3], one[3];
    Shows shows;
  };
  const Case cases[] = {
      {"black, white", {0, 0, 0}, {255, 255, 255}, kOneWhite},
      {"white, black", {255, 255, 255}, {0, 0, 0}, kZeroWhite},
      {"red, white", {255, 0, 0}, {255, 255, 255}, kOneWhite},
      {"dark red, dark blue", {200, 0, 0}, {0, 0, 90}, kZeroWhite},
      {"cyan, maroon", {0, 255, 255}, {128, 0, 0}, kZeroWhite},
      {"two blacks (GraphicsMagick)", {0, 0, 0}, {0, 0, 0}, kAllBlack},
      {"two light greys", {220, 220, 220}, {220, 220, 220}, kAllWhite},
  };
  const uint32_t w = 19, h = 3;  // two whole bytes and a part byte per row
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kt::Rgb want;
    want.width = w;
    want.height = h;
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const bool one = (x + y) % 3 != 0;
        const bool white = c.shows == kAllWhite || (c.shows == kOneWhite && one) || (c.shows == kZeroWhite && !one);
        want.px.insert(want.px.end(), 3, white ? 255 : 0);
      }
    }
    KT_EXPECT_SAME_PIXELS(want, LoadBytes(TwoColourGif(c.zero, c.one, w, h)));
  }
}

// Each block the load allocates in turn refused: -2 every time, nothing
// leaked (the sanitizer build checks), until the load has all it needs.
TEST(GifBad, AllocationFailuresAreReported) {
  std::vector<PageBitmap> pages;
  pages.push_back(kt::MakeFaxLikePage(300, 40, 2, true));
  pages.push_back(kt::MakeIndexedPage(33, 9, 4, std::vector<uint8_t>(768, 40),
                                      [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + y) & 15); }));
  for (auto& p : pages) {
    std::string path = kt::TempPath("alloc.gif");
    ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &p, FT_GIF));
    FileInfo info{};
    std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
    ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
    PageBitmap page{};
    const long refused = kt::LoadRefusingEachAllocation(info, page);
    ASSERT_GE(refused, 3);  // page memory, dictionary, data block at least
    KT_EXPECT_SAME_PIXELS(kt::PageToRgb(p), kt::PageToRgb(page));
    ImgFreePage(&page);
    ImgFreePageTable(&info);
    ImgFreePage(&p);
  }
}

TEST(GifBad, BlockStructureErrorsAreRefused) {
  CodeWriter w;
  w.Clear();
  w.Root(Grey(0, 0));
  const std::vector<uint8_t> good = w.Gif(1, 1, true);
  const size_t image = 13 + 768;
  struct Case {
    const char* name;
    std::vector<uint8_t> insert;  // before the image descriptor
    ImgResult result;
  };
  std::vector<uint8_t> xmp = {0x21, 0xFF, 11, 'X', 'M', 'P', ' ', 'D', 'a', 't', 'a', 'X', 'M', 'P'};
  for (int i = 0; i < 400; ++i) {
    xmp.push_back(255);
    for (int k = 0; k < 255; ++k) xmp.push_back(static_cast<uint8_t>('a' + i % 26));
  }
  xmp.push_back(0);
  const Case cases[] = {
      {"large application block", xmp, IMG_OK},
      {"graphic control and comment", {0x21, 0xF9, 4, 0, 0, 0, 0, 0, 0x21, 0xFE, 2, 'h', 'i', 0}, IMG_OK},
      {"plain text extension", {0x21, 0x01, 3, 1, 2, 3, 0}, IMG_OK},
      {"unknown extension label", {0x21, 0xAB, 1, 0, 0}, IMG_OK},
      {"unknown label, several sub-blocks", {0x21, 0x02, 3, 'a', 'b', 'c', 2, 0x2C, 0x3B, 0}, IMG_OK},
      {"unknown label cut off", {0x21, 0xAB, 200, 'x'}, IMG_BAD_HEADER},
      {"stray block byte", {0x00}, IMG_BAD_HEADER},
      {"trailer before the image", {0x3B}, IMG_BAD_HEADER},
      {"extension cut off", {0x21, 0xFE, 200, 'x'}, IMG_BAD_HEADER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> g;
    Append(g, good, 0, image);
    Append(g, c.insert, 0, c.insert.size());
    if (std::string(c.name).find("cut off") == std::string::npos) Append(g, good, image, good.size());
    kt::Rgb img = LoadBytes(g, c.result);
    if (c.result == IMG_OK) {
      KT_EXPECT_SAME_PIXELS(Expected(1, 1, 1), img);
    }
  }
  // A zero-sized image and a minimum code size GIF does not allow.
  std::vector<uint8_t> empty = good;
  empty[image + 5] = empty[image + 6] = 0;
  LoadBytes(empty, IMG_BAD_HEADER);
  std::vector<uint8_t> badSize = good;
  badSize[image + 10] = 12;
  LoadBytes(badSize, IMG_BAD_DATA);
}

}  // namespace
