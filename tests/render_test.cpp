// ImgRenderView: views of pages of every depth, the contrast modes and scale
// to gray, and the records it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "display/render.h"
#include "display/render1.h"
#include "render_reference.h"
#include "testkit.h"

namespace {

std::vector<uint8_t> TestPalette() {
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i * 7);
    pal[3 * i + 1] = static_cast<uint8_t>(255 - i);
    pal[3 * i + 2] = static_cast<uint8_t>(i * 13 + 5);
  }
  return pal;
}

PageBitmap NoisePage(uint32_t w, uint32_t h, uint32_t bpp, uint32_t seed) {
  if (bpp == 1) return kt::MakeFaxLikePage(w, h, seed, seed % 2);
  if (bpp == 24)
    return kt::MakeRgbPage(w, h, [seed](uint32_t x, uint32_t y) { return (x * 2654435761u ^ y * 40503u ^ seed) & 0xFFFFFF; });
  return kt::MakeIndexedPage(w, h, bpp, TestPalette(), [bpp, seed](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 31 + y * 17 + seed + (x * y) % 7) % (1u << bpp));
  });
}

// A view of a colour page as RGB through the page palette.
kt::Rgb ViewRgb(const rt::Grid& view, const PageBitmap& page, uint32_t cols, uint32_t rows) {
  kt::Rgb out;
  out.width = cols;
  out.height = rows;
  out.px.resize(size_t{cols} * rows * 3);
  const uint8_t* pal = PagePalette(page);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < cols; ++x) {
      uint32_t v = view.at(x, y);
      uint8_t* o = out.at(x, y);
      if (page.BitsPerPixel == 24) {
        o[0] = static_cast<uint8_t>(v), o[1] = static_cast<uint8_t>(v >> 8), o[2] = static_cast<uint8_t>(v >> 16);
      } else if (page.BitsPerPixel == 1) {
        o[0] = o[1] = o[2] = v ? 255 : 0;
      } else {
        o[0] = pal[3 * v + 2], o[1] = pal[3 * v + 1], o[2] = pal[3 * v];
      }
    }
  return out;
}

kt::Rgb Crop(const kt::Rgb& img, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  kt::Rgb out;
  out.width = w;
  out.height = h;
  out.px.resize(size_t{w} * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) std::memcpy(out.at(x, y), img.at(x0 + x, y0 + y), 3);
  return out;
}

// At 100% the view is the page region, pixel for pixel; past the page's right
// and bottom edges a colour view keeps what it had and a 1-bit view is white.
TEST(ImgRenderView, ActualSizeIsAnExactCopyForEveryDepth) {
  struct Case {
    int32_t x, y;
    uint32_t w, h;
  };
  const Case cases[] = {
      {0, 0, 64, 40}, {1, 0, 30, 20}, {3, 5, 97, 61}, {0, 0, 101, 70}, {7, 11, 200, 100}, {100, 68, 10, 10}, {99, 1, 5, 3},
  };
  for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
    PageBitmap page = NoisePage(101, 70, bpp, 3);
    kt::Rgb full = kt::PageToRgb(page);
    for (const Case& c : cases) {
      for (uint32_t contrast : {0u, 3u}) {
        if (bpp != 1 && contrast) continue;
        SCOPED_TRACE(testing::Message() << bpp << "-bit x=" << c.x << " y=" << c.y << " " << c.w << "x" << c.h);
        rt::ViewResult r = rt::RenderView(page, c.x, c.y, 256, c.w, c.h, contrast);
        ASSERT_EQ(r.result, IMG_OK);
        uint32_t cols = std::min<uint32_t>(101 - c.x, c.w), rows = std::min<uint32_t>(70 - c.y, c.h);
        KT_EXPECT_SAME_PIXELS(ViewRgb(r.after, page, cols, rows), Crop(full, c.x, c.y, cols, rows));
        for (uint32_t y = 0; y < c.h; ++y)
          for (uint32_t x = 0; x < c.w; ++x) {
            if (x >= cols || y >= rows) {
              ASSERT_EQ(r.after.at(x, y), bpp == 1 ? 1u : r.before.at(x, y)) << "outside at " << x << "," << y;
            }
          }
      }
    }
    ImgFreePage(&page);
  }
}

TEST(ImgRenderView, ColourSamplingMatchesTheModel) {
  const uint32_t zooms[] = {32, 100, 255, 256, 257, 512, 1126, 4096};
  struct Case {
    int32_t x, y;
    uint32_t w, h;
  };
  const Case cases[] = {{0, 0, 150, 90}, {3, 7, 61, 33}, {1, 0, 300, 2}, {138, 80, 17, 9}};
  for (uint32_t bpp : {4u, 8u, 24u}) {
    PageBitmap page = NoisePage(139, 81, bpp, 11);
    for (uint32_t zoom : zooms) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << bpp << "-bit zoom " << zoom << " x=" << c.x << " y=" << c.y << " " << c.w
                                        << "x" << c.h);
        rt::ViewResult r = rt::RenderView(page, c.x, c.y, zoom, c.w, c.h, 2);
        ASSERT_EQ(r.result, IMG_OK);
        EXPECT_EQ("", rt::GridDiff(r.after, rt::ColourModel(page, c.x, c.y, zoom, r.before)));
      }
    }
    ImgFreePage(&page);
  }
}

TEST(ImgRenderView, PlainContrastModesUseTheirLineMasks) {
  // Page line 41 is the first of the four lines on view line 10 at 25%, line
  // 42 the second, which only Dark draws, line 43 the third (Normal, Dark),
  // line 44 the fourth (Medium, Dark).
  const bool visible[4][4] = {
      {true, false, false, false}, {true, false, false, true}, {true, false, true, false}, {true, true, true, true}};
  for (uint32_t place = 0; place < 4; ++place) {
    PageBitmap page = kt::MakeOneBitPage(400, 100, [&](uint32_t, uint32_t y) { return y == 41 + place; });
    for (uint32_t contrast = 0; contrast < 4; ++contrast) {
      rt::ViewResult r = rt::RenderView(page, 0, 0, 1024, 100, 25, contrast);
      EXPECT_EQ(r.after.at(50, 10), visible[contrast][place] ? 0u : 1u) << "contrast " << contrast << " line " << place;
    }
    ImgFreePage(&page);
  }
}

TEST(ImgRenderView, PlainScaledViewsMatchTheModel) {
  PageBitmap page = NoisePage(500, 400, 1, 4);
  rt::Grid black = rt::BlackOf(page);
  for (uint32_t zoom : {32u, 100u, 255u, 257u, 512u, 1126u, 4096u}) {
    for (uint32_t contrast = 0; contrast < 4; ++contrast) {
      rt::ViewResult r = rt::RenderView(page, 13, 21, zoom, 211, 157, contrast);
      rt::Grid want = rt::ScaledModel(black, 13, 21, zoom, zoom, img::kContrastLineMask[contrast], 211, 157);
      for (auto& v : want.v) v = 1 - v;  // view bits: 1 = white
      EXPECT_EQ("", rt::GridDiff(r.after, want)) << "zoom " << zoom << " contrast " << contrast;
    }
  }
  ImgFreePage(&page);
}

// Lines as other producers may write them: two-byte runs anywhere, a black
// run of 0 in two bytes (0x80 0x00, which does not end the line), a first
// white run of 0.
TEST(ImgRenderView, ReadsEveryRunEncoding) {
  std::vector<uint8_t> store = {
      5, 0x80, 0x00, 3, 2, 0, 0, 0,        // black 8..9 after an empty black run
      0x80, 0x90, 4, 0, 0, 0,              // white 144, black 144..147
      0, 0x80, 0xA0, 0, 0, 0,              // black 0..159
      3, 1, 0x81, 0x00, 0x80, 0x05, 0, 0, 0,  // black 3, then 260..264
  };
  uint8_t* lines[4] = {&store[0], &store[8], &store[14], &store[20]};  // bottom line first
  PageBitmap page{300, 4, 0, 0, 1, lines, store.data(), 0};
  const std::vector<std::pair<uint32_t, uint32_t>> black[4] = {
      {{3, 4}, {260, 265}}, {{0, 160}}, {{144, 148}}, {{8, 10}}};  // top line first
  rt::ViewResult r = rt::RenderView(page, 0, 0, 256, 300, 4, 2);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 300; ++x) {
      bool isBlack = false;
      for (auto [s, e] : black[y]) isBlack |= x >= s && x < e;
      ASSERT_EQ(r.after.at(x, y), isBlack ? 0u : 1u) << x << "," << y;
    }
  // The scaled path reads them alike. At 50% (Dark) the first view line
  // merges page lines 0 to 2, the second shows line 3.
  rt::ViewResult half = rt::RenderView(page, 0, 0, 512, 150, 2, 3);
  EXPECT_EQ(half.after.at(4, 1), 0u);    // 8..9
  EXPECT_EQ(half.after.at(72, 0), 0u);   // 144..147
  EXPECT_EQ(half.after.at(131, 0), 0u);  // 260..264
  EXPECT_EQ(half.after.at(100, 0), 1u);
  EXPECT_EQ(half.after.at(72, 1), 1u);
}

TEST(ScaleToGray, FoldTableCountsWhitePixelsOfEachTwoByTwoBlock) {
  for (int t = 0; t < 256; ++t) {
    int left = __builtin_popcount(t & 0xCC), right = __builtin_popcount(t & 0x33);
    EXPECT_EQ(img::kGrayFold[t], img::kGrayLevels[left] << 4 | img::kGrayLevels[right]) << t;
  }
  EXPECT_EQ(img::kGrayFold[0x00], 0x00);
  EXPECT_EQ(img::kGrayFold[0xFF], 0xFF);
  EXPECT_EQ(img::kGrayFold[0xF0], 0x88);  // white above black: half white
  EXPECT_EQ(img::kGrayFold[0x8C], 0x70);  // three white on the left
}

TEST(ScaleToGray, CheckerboardAtHalfSizeIsMiddleGray) {
  PageBitmap page = kt::MakeOneBitPage(200, 120, [](uint32_t x, uint32_t y) { return (x + y) % 2; });
  // Zoom 512 works at 256 on the virtual lines, where page lines 0 and 1 share
  // the first one, so view row 0 is darker; from row 1 on (until the next
  // merge 256 lines further) each 2 x 2 block holds two white pixels.
  rt::ViewResult r = rt::RenderView(page, 0, 0, 512, 100, 60, 4);
  for (uint32_t y = 1; y < 58; ++y)
    for (uint32_t x = 0; x < 99; ++x) ASSERT_EQ(r.after.at(x, y), 8u) << x << "," << y;
  // At 25% every virtual pixel merges 2 x 2 page pixels, one of them black.
  rt::ViewResult s = rt::RenderView(page, 0, 2, 1024, 50, 25, 4);
  for (uint32_t y = 1; y < 24; ++y)
    for (uint32_t x = 0; x < 49; ++x) ASSERT_EQ(s.after.at(x, y), 0u) << x << "," << y;
  ImgFreePage(&page);
}

// At zoom 512 the virtual lines use the step 2^40 / 257: page lines 0 and 1
// both go to the first virtual line, line 2 to the second.
TEST(ScaleToGray, StepAtZoom256OnTheVirtualLines) {
  struct Case {
    uint32_t blackLine;
    uint32_t row0, row1;  // gray indices of view rows 0 and 1
  };
  const Case cases[] = {{0, 8, 15}, {1, 8, 15}, {2, 8, 15}, {3, 15, 8}, {4, 15, 8}};
  for (const Case& c : cases) {
    PageBitmap page = kt::MakeOneBitPage(64, 64, [&](uint32_t, uint32_t y) { return y == c.blackLine; });
    rt::ViewResult r = rt::RenderView(page, 0, 0, 512, 32, 32, 4);
    EXPECT_EQ(r.after.at(5, 0), c.row0) << "black line " << c.blackLine;
    EXPECT_EQ(r.after.at(5, 1), c.row1) << "black line " << c.blackLine;
    ImgFreePage(&page);
  }
}

TEST(ScaleToGray, MatchesTheModelIncludingWideViews) {
  struct Case {
    uint32_t pw, ph;
    int32_t x, y;
    uint32_t zoom, w, h;
  };
  const Case cases[] = {
      {300, 200, 0, 0, 32, 123, 77},   {300, 200, 5, 3, 100, 201, 99},  {300, 200, 0, 0, 255, 300, 200},
      {300, 200, 1, 1, 256, 299, 199}, {300, 200, 0, 0, 257, 400, 300}, {300, 200, 7, 9, 512, 150, 100},
      {300, 200, 0, 0, 1126, 70, 45},  {300, 200, 0, 0, 4096, 20, 20},  {300, 201, 0, 0, 512, 150, 101},
      {300, 200, 0, 199, 256, 10, 10}, {300, 200, 0, 0, 3, 64, 64},     {12000, 40, 100, 0, 512, 5000, 20},
      // Every 2 x 2 block showing one page pixel (widened 1-bit rows).
      {300, 200, 3, 5, 64, 123, 150},  {300, 200, 299, 0, 128, 41, 40}, {300, 200, 0, 0, 2, 64, 9},
      {12000, 40, 11000, 0, 256, 5000, 20}, {300, 200, 17, 190, 32, 77, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pw << "x" << c.ph << " x=" << c.x << " y=" << c.y << " zoom " << c.zoom
                                    << " view " << c.w << "x" << c.h);
    PageBitmap page = NoisePage(c.pw, c.ph, 1, c.pw + c.zoom);
    rt::ViewResult r = rt::RenderView(page, c.x, c.y, c.zoom, c.w, c.h, 4);
    ASSERT_EQ(r.result, IMG_OK);
    EXPECT_EQ("", rt::GridDiff(r.after, rt::GrayModel(rt::BlackOf(page), c.x, c.y, c.zoom, r.before)));
    ImgFreePage(&page);
  }
}

// Enlarged by a power of two, lines with nothing black in view (all white,
// or black only left of the scroll position) sit between lines with black in
// view; the last line of the view is cut short.
TEST(ScaleToGray, EnlargedLinesWithoutBlackInViewBetweenDrawnOnes) {
  PageBitmap page = kt::MakeOneBitPage(40, 9, [](uint32_t x, uint32_t y) {
    const uint32_t kinds[3] = {0, x < 5, x == 30 || x == 9};
    return kinds[y % 3] != 0;
  });
  for (uint32_t zoom : {128u, 64u, 32u}) {
    for (int32_t y : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "zoom " << zoom << " y=" << y);
      rt::ViewResult r = rt::RenderView(page, 8, y, zoom, 61, 23, 4);
      ASSERT_EQ(r.result, IMG_OK);
      EXPECT_EQ("", rt::GridDiff(r.after, rt::GrayModel(rt::BlackOf(page), 8, y, zoom, r.before)));
    }
  }
  ImgFreePage(&page);
}

// A page with an odd number of virtual lines left ends in a half pair; it is
// folded with white below rather than left out.
TEST(ScaleToGray, LastHalfPairIsFoldedWithWhite) {
  PageBitmap page = kt::MakeOneBitPage(8, 3, [](uint32_t, uint32_t) { return true; });
  rt::ViewResult r = rt::RenderView(page, 0, 0, 256, 8, 4, 4);  // virtual zoom 128: each line twice
  for (uint32_t x = 0; x < 8; ++x) {
    EXPECT_EQ(r.after.at(x, 0), 0u);
    EXPECT_EQ(r.after.at(x, 2), 0u);
    EXPECT_EQ(r.after.at(x, 3), r.before.at(x, 3)) << "below the page: untouched";
  }
  ImgFreePage(&page);
  PageBitmap odd = kt::MakeOneBitPage(8, 3, [](uint32_t, uint32_t) { return true; });
  // Zoom 1024: all three lines merge into the first virtual line; the
  // second stays white, so the row is half gray.
  rt::ViewResult s = rt::RenderView(odd, 0, 0, 1024, 4, 4, 4);
  EXPECT_EQ(s.after.at(0, 0), 8u);
  EXPECT_EQ(s.after.at(0, 1), s.before.at(0, 1));
  ImgFreePage(&odd);
}

TEST(ImgRenderView, ScrollBeyondThePageDrawsNothing) {
  for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
    PageBitmap page = NoisePage(50, 40, bpp, 1);
    for (uint32_t contrast : {2u, 4u}) {
      for (auto [x, y] : {std::pair{50, 0}, std::pair{0, 40}, std::pair{1 << 30, 1 << 30}}) {
        rt::ViewResult r = rt::RenderView(page, x, y, 300, 20, 10, contrast);
        EXPECT_EQ(r.result, IMG_OK);
        rt::Grid want = r.before;
        if (bpp == 1 && contrast < 4) want = rt::Grid(20, 10, 1);  // the white fill
        EXPECT_EQ("", rt::GridDiff(r.after, want)) << bpp << "-bit contrast " << contrast << " at " << x << "," << y;
      }
    }
    ImgFreePage(&page);
  }
}

TEST(ImgRenderView, RefusesRecordsThatDescribeNoViewAndWritesNothing) {
  PageBitmap one = NoisePage(50, 40, 1, 1), eight = NoisePage(50, 40, 8, 1);
  struct Case {
    const char* what;
    PageBitmap* page;
    int32_t x, y;
    uint32_t zoom, w, contrast;
    bool nullDest;
  };
  const Case cases[] = {
      {"zoom 0", &eight, 0, 0, 0, 20, 0, false},
      {"negative ScrollX", &eight, -1, 0, 256, 20, 0, false},
      {"negative ScrollY", &one, 0, -5, 256, 20, 2, false},
      {"contrast 5", &one, 0, 0, 256, 20, 5, false},
      {"null destination", &one, 0, 0, 256, 20, 2, true},
      {"stride over 16 bits", &eight, 0, 0, 256, 65533, 0, false},
      {"gray stride over 16 bits", &one, 0, 0, 256, 131072, 4, false},
  };
  std::vector<uint8_t> buf(200000, 0x77);
  for (const Case& c : cases) {
    PageBitmap p = *c.page;
    ViewRecord v{c.x, c.y, c.zoom, c.nullDest ? nullptr : buf.data(), c.w, 2, c.contrast};
    EXPECT_EQ(ImgRenderView(&p, &v), IMG_BAD_HEADER) << c.what;
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0x77), static_cast<long>(buf.size())) << c.what;
  }
  PageBitmap bogus = eight;
  bogus.BitsPerPixel = 2;
  ViewRecord v{0, 0, 256, buf.data(), 10, 2, 0};
  EXPECT_EQ(ImgRenderView(&bogus, &v), IMG_BAD_HEADER);
  EXPECT_EQ(ImgRenderView(nullptr, &v), IMG_BAD_HEADER);
  EXPECT_EQ(ImgRenderView(&eight, nullptr), IMG_BAD_HEADER);
  // The widest gray view whose stride fits works.
  std::vector<uint8_t> wide(size_t{65532} * 2);
  ViewRecord w{0, 0, 256, wide.data(), 131063, 2, 4};
  EXPECT_EQ(ImgRenderView(&one, &w), IMG_OK);
  ImgFreePage(&one);
  ImgFreePage(&eight);
}

TEST(BitmapStorageSize, RowsPlusOneAndFourBytesOfSlack) {
  struct Case {
    uint32_t w, h, bpp;
    size_t size;
  };
  const Case cases[] = {
      {1, 1, 1, 2 * 4 + 4},       {32, 10, 1, 11 * 4 + 4},    {33, 10, 1, 11 * 8 + 4},   {1, 1, 4, 2 * 4 + 4},
      {9, 3, 4, 4 * 8 + 4},       {8, 3, 4, 4 * 4 + 4},       {5, 2, 8, 3 * 8 + 4},      {4, 2, 8, 3 * 4 + 4},
      {1, 1, 24, 2 * 4 + 4},      {5, 1, 24, 2 * 16 + 4},     {1000, 800, 24, 801 * 3000 + 4},
      {1728, 2200, 1, 2201 * 216 + 4},
  };
  for (const Case& c : cases) EXPECT_EQ(BitmapStorageSize(c.w, c.h, c.bpp), c.size) << c.w << "x" << c.h << "x" << c.bpp;
}

}  // namespace
