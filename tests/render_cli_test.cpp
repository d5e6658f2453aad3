// kvconv render: the view bitmap as a Windows bitmap that peers decode to the
// view's colours.
#include <gtest/gtest.h>

#include "display/render.h"
#include "render_reference.h"
#include "testkit.h"

namespace {

// Builds 256 three-byte entries in blue, green, red order. The casts wrap, so entry 86 has blue
// 258 - 256 = 2 and entry 201 has red 255. Entry 0 is (0, 0x5A, 200), with three different bytes,
// so swapped channels show up.
std::vector<uint8_t> Palette() {
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 256; ++i) {
    pal[3 * i] = static_cast<uint8_t>(i * 3);
    pal[3 * i + 1] = static_cast<uint8_t>(i ^ 0x5A);
    pal[3 * i + 2] = static_cast<uint8_t>(200 - i);
  }
  return pal;
}

// The words of a render command; an empty value leaves its option out.
std::string RenderCommand(const std::string& zoom, const std::string& scroll, const std::string& size,
                          const std::string& contrast, const std::string& files) {
  std::string cmd = "render";
  // Each option brings its own leading space, so one left out leaves no gap or stray word behind.
  if (!zoom.empty()) cmd += " --zoom " + zoom;
  if (!scroll.empty()) cmd += " --scroll " + scroll;
  if (!size.empty()) cmd += " --size " + size;
  if (!contrast.empty()) cmd += " --contrast " + contrast;
  return cmd + " " + files;
}

// `zoom` counts page pixels per 256 view pixels: 512 halves the page, 128 doubles it. `x` and `y`
// scroll in page pixels, `w` and `h` are the view size.
struct Case {
  uint32_t bpp;
  uint32_t zoom, x, y, w, h, contrast;
};

TEST(KvconvRender, WritesTheViewAsAWindowsBitmap) {
  KT_REQUIRE_PILLOW();
  const Case cases[] = {
      {1, 256, 3, 2, 70, 40, 2}, {1, 700, 0, 0, 50, 30, 0}, {1, 512, 5, 4, 45, 33, 4},
      {4, 256, 1, 0, 90, 50, 2}, {8, 300, 7, 3, 61, 29, 2}, {24, 128, 10, 20, 41, 37, 0},
  };
  std::vector<PageBitmap> pages;
  std::vector<std::string> outs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    PageBitmap page;
    if (c.bpp == 1) {
      page = kt::MakeFaxLikePage(80, 60, 5);
    } else if (c.bpp == 24) {
      // On an 80 x 60 page the parts peak at 237, 236 and 127, so none spills into the next byte.
      page = kt::MakeRgbPage(80, 60, [](uint32_t x, uint32_t y) { return x * 3 << 16 | y * 4 << 8 | (x ^ y); });
    } else {
      page = kt::MakeIndexedPage(80, 60, c.bpp, Palette(), [&](uint32_t x, uint32_t y) {
        // The modulus keeps the index within the page depth; at 8 bits only the last corner, 79 +
        // 3 * 59 = 256, wraps to 0.
        return static_cast<uint8_t>((x + 3 * y) % (1u << c.bpp));
      });
    }
    std::string in = kt::TempPath("in" + std::to_string(i) + ".bmp");
    ASSERT_EQ(ImgSavePage(in.c_str(), &page, FT_WIN_BMP), IMG_OK);
    std::string out = kt::TempPath("view" + std::to_string(i) + ".bmp");
    std::string files = kt::Q(in);
    files += " ";
    files += kt::Q(out);
    std::string args = RenderCommand(std::to_string(c.zoom), std::to_string(c.x) + "," + std::to_string(c.y),
                                     std::to_string(c.w) + "x" + std::to_string(c.h), std::to_string(c.contrast), files);
    ASSERT_EQ(kt::Kvconv(args), 0) << args;
    pages.push_back(page);
    outs.push_back(out);
  }
  std::vector<kt::Rgb> decoded = kt::PillowDecodeAll(outs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const PageBitmap& page = pages[i];
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << c.bpp << "-bit zoom " << c.zoom);
    // The view as the library renders it into a zeroed bitmap, in colours.
    rt::Grid zero(c.w, c.h, 0), view;
    if (c.bpp != 1) {
      // Pixels the page does not cover keep index 0: the 4-bit case has 79 columns left after the
      // scroll for a view of 90.
      view = rt::ColourModel(page, c.x, c.y, c.zoom, zero);
    } else if (c.contrast == 4) {
      // Here the page ends early too: 56 lines at half size reach 28 of the 33 rows, and the rest
      // stay at index 0.
      view = rt::GrayModel(rt::BlackOf(page), c.x, c.y, c.zoom, zero);
    } else {
      // This branch compares the tool with a direct library call, not with a model. RenderView
      // fills its buffer with 0xA5 beforehand, so the zoom 700 case, where the page spans about 29
      // of 50 columns, also depends on the renderer writing the area beyond the page.
      rt::ViewResult r = rt::RenderView(page, c.x, c.y, c.zoom, c.w, c.h, c.contrast);
      view = r.after;
    }
    kt::Rgb want;
    want.width = c.w;
    want.height = c.h;
    want.px.resize(size_t{c.w} * c.h * 3);
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        uint32_t v = view.at(x, y);
        uint8_t* o = want.at(x, y);
        if (c.bpp == 24) {
          // The grid holds 0xBBGGRR, so the low byte is red and goes first.
          o[0] = static_cast<uint8_t>(v), o[1] = static_cast<uint8_t>(v >> 8), o[2] = static_cast<uint8_t>(v >> 16);
        } else if (c.bpp == 1 && c.contrast == 4) {
          o[0] = o[1] = o[2] = kGrayViewPalette[v][0];
        } else if (c.bpp == 1) {
          // These are raw bitmap bits, where 1 is white, the reverse of the flags from BlackOf.
          o[0] = o[1] = o[2] = v ? 255 : 0;
        } else {
          const uint8_t* pal = PagePalette(page);
          // Palette entries are stored blue first, hence the reversed offsets.
          o[0] = pal[3 * v + 2], o[1] = pal[3 * v + 1], o[2] = pal[3 * v];
        }
      }
    KT_EXPECT_SAME_PIXELS(decoded[i], want);
  }
  // The pages must live until here because the expected views are computed from them after
  // decoding.
  for (PageBitmap& p : pages) ImgFreePage(&p);
}

TEST(KvconvRender, RefusesIncompleteOrMalformedRequests) {
  PageBitmap page = kt::MakeFaxLikePage(40, 30, 1);
  std::string in = kt::TempPath("small.bmp");
  ASSERT_EQ(ImgSavePage(in.c_str(), &page, FT_WIN_BMP), IMG_OK);
  ImgFreePage(&page);
  std::string files = kt::Q(in);
  files += " ";
  files += kt::Q(kt::TempPath("x.bmp"));
  // A control run: the same words succeed, so each refusal below comes from its one altered part.
  EXPECT_EQ(kt::Kvconv(RenderCommand("256", "0,0", "10x10", "2", files)), 0);
  const std::string bad[] = {
      RenderCommand("", "0,0", "10x10", "2", files),     RenderCommand("0", "0,0", "10x10", "2", files),
      RenderCommand("256", "-1,0", "10x10", "2", files), RenderCommand("256", "0,0", "0x10", "2", files),
      RenderCommand("256", "0,0", "10x10", "5", files),  RenderCommand("256", "0:0", "10x10", "2", files),
      RenderCommand("256", "0,0", "10x10", "2", kt::Q(in)),
  };
  for (const auto& b : bad) EXPECT_EQ(kt::Kvconv(b), 1) << b;
  std::string missing = kt::Q(kt::TempPath("missing.bmp"));
  missing += " ";
  missing += kt::Q(kt::TempPath("y.bmp"));
  // A well-formed request whose input cannot be opened exits with 2, distinct from the 1 for bad
  // arguments.
  EXPECT_EQ(kt::Kvconv(RenderCommand("256", "0,0", "10x10", "2", missing)), 2);
}

}  // namespace
