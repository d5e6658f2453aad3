// Photo CD image and overview packs built here with known planes, residual
// tables and rows.
#include <algorithm>
#include <cstring>
#include <functional>

#include "testkit.h"

namespace {

using Plane = std::function<uint8_t(uint32_t x, uint32_t y)>;

// A file being built, grown with zeros as needed.
struct Bytes {
  std::vector<uint8_t> b;
  void Put(size_t at, const std::vector<uint8_t>& v) {
    if (b.size() < at + v.size()) b.resize(at + v.size());
    std::copy(v.begin(), v.end(), b.begin() + static_cast<ptrdiff_t>(at));
  }
  void Text(size_t at, const char* s) { Put(at, std::vector<uint8_t>(s, s + std::strlen(s))); }
  void Size(size_t n) { b.resize(std::max(b.size(), n)); }
};

// Base layout: per row pair two Y rows, then w/2 bytes of C1 and of C2.
std::vector<uint8_t> BaseLayout(uint32_t w, uint32_t h, const Plane& y, const Plane& c1, const Plane& c2) {
  std::vector<uint8_t> out;
  for (uint32_t r = 0; r < h / 2; ++r) {
    for (uint32_t k = 0; k < 2; ++k)
      for (uint32_t x = 0; x < w; ++x) out.push_back(y(x, 2 * r + k));
    for (uint32_t x = 0; x < w / 2; ++x) out.push_back(c1(x, r));
    for (uint32_t x = 0; x < w / 2; ++x) out.push_back(c2(x, r));
  }
  return out;
}

Plane Const(uint8_t v) {
  return [v](uint32_t, uint32_t) { return v; };
}

constexpr size_t kBasePlanes[3] = {0x2000, 0xB800, 0x30000};
constexpr uint32_t kW[5] = {192, 384, 768, 1536, 3072};
constexpr uint32_t kH[5] = {128, 256, 512, 1024, 2048};

// An image pack with the three base-layout resolutions.
Bytes ImagePack(const Plane& y, const Plane& c1, const Plane& c2, uint8_t attribute = 0) {
  Bytes f;
  f.Text(2048, "PCD_IPI");
  f.Put(0xE02, {attribute});
  for (int i = 0; i < 3; ++i) f.Put(kBasePlanes[i], BaseLayout(kW[i], kH[i], y, c1, c2));
  return f;
}

struct Loaded {
  ImgResult result;
  PageBitmap page{};
  kt::Rgb rgb;
};

Loaded LoadPcd(const Bytes& f, uint32_t option, int pageNo = 1, const char* name = "pack.pcd") {
  std::string path = kt::TempPath(name);
  kt::WriteBytes(path, f.b);
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  Loaded l;
  l.result = ImgQueryFile(&info);
  if (l.result != IMG_OK) return l;
  info.CurrentPage = pageNo;
  l.page.Width = option;
  l.result = ImgLoadPage(&info, &l.page);
  ImgFreePageTable(&info);
  if (l.result == IMG_OK) {
    l.rgb = kt::PageToRgb(l.page);
    ImgFreePage(&l.page);
  }
  return l;
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
uint8_t GreyOf(int y) { return Clamp((5564 * y) >> 12); }

// The doubling of the reader, written plainly (not in place) as the model.
std::vector<uint8_t> Doubled(const std::vector<uint8_t>& in, uint32_t w, uint32_t h) {
  uint32_t W = 2 * w, H = 2 * h;
  std::vector<uint8_t> o(size_t{W} * H);
  auto at = [&](uint32_t x, uint32_t y) -> uint8_t& { return o[size_t{y} * W + x]; };
  auto src = [&](uint32_t x, uint32_t y) { return int{in[size_t{y} * w + x]}; };
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t j = 0; j < w; ++j) {
      at(2 * j, 2 * r) = static_cast<uint8_t>(src(j, r));
      at(2 * j + 1, 2 * r) = static_cast<uint8_t>(j + 1 < w ? (src(j, r) + src(j + 1, r) + 1) / 2 : src(j, r));
    }
  for (uint32_t r = 0; r + 1 < h; ++r)
    for (uint32_t x = 0; x < W; ++x) {
      int a = at(x, 2 * r), c = at(x, 2 * r + 2);
      if (x % 2 == 0 || x >= W - 2) {
        at(x, 2 * r + 1) = static_cast<uint8_t>((a + c + 1) / 2);
      } else {
        at(x, 2 * r + 1) = static_cast<uint8_t>(
            (at(x - 1, 2 * r) + at(x + 1, 2 * r) + at(x - 1, 2 * r + 2) + at(x + 1, 2 * r + 2) + 2) / 4);
      }
    }
  for (uint32_t x = 0; x < W; ++x) at(x, H - 1) = at(x, H - 2);
  return o;
}

std::vector<uint8_t> Sample(const Plane& p, uint32_t w, uint32_t h) {
  std::vector<uint8_t> v(size_t{w} * h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) v[size_t{y} * w + x] = p(x, y);
  return v;
}

// Residual coding for the tests: "0" adds 0, "10" adds 1, "110" adds 0xFF,
// "1110" adds 5. No run of ones reaches the 23 of a sync.
std::vector<uint8_t> HuffmanTable() {
  return {3, 0, 0x00, 0x00, 0, 1, 0x80, 0x00, 1, 2, 0xC0, 0x00, 0xFF, 3, 0xE0, 0x00, 5};
}
// Residual rows: a sync, the plane and row, then one code per residual.
struct ResidualWriter : kt::BitWriter {
  void Row(uint32_t plane, uint32_t row, const std::vector<uint8_t>& residuals) {
    Put(0xFFFFFE, 24);
    Put(plane << 14 | row << 1, 16);
    for (uint8_t r : residuals) {
      switch (r) {
        case 0: Put(0, 1); break;
        case 1: Put(2, 2); break;
        case 0xFF: Put(6, 3); break;
        default: Put(14, 4); break;  // 5
      }
    }
  }
};

constexpr size_t k4BaseTable = 0xC2000, k4BaseData = 0xC2800;

TEST(PhotoCd, OptionWordPicksResolutionAndDepth) {
  Bytes f = ImagePack(Const(100), Const(156), Const(137));
  struct Case {
    uint32_t option, width, height, bpp;
  } cases[] = {{0x12, 768, 512, 24}, {0x02, 768, 512, 8}, {0x10, 192, 128, 24}, {0x01, 384, 256, 8},
               {0x20, 192, 128, 24}};
  for (const Case& k : cases) {
    std::string path = kt::TempPath("pack.pcd");
    kt::WriteBytes(path, f.b);
    FileInfo info{};
    std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
    ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
    EXPECT_EQ(FT_PHOTOCD, info.FileType);
    PageBitmap page{};
    page.Width = k.option;
    ASSERT_EQ(IMG_OK, ImgLoadPage(&info, &page)) << k.option;
    EXPECT_EQ(k.width, page.Width);
    EXPECT_EQ(k.height, page.Height);
    EXPECT_EQ(k.bpp, page.BitsPerPixel);
    kt::Rgb rgb = kt::PageToRgb(page);
    EXPECT_EQ(GreyOf(100), rgb.at(5, 7)[0]);
    ImgFreePage(&page);
    ImgFreePageTable(&info);
  }
}

TEST(PhotoCd, ColourTableEdges) {
  // Y = 0, 187 and 188 with neutral chrominance in three bands of rows.
  Plane y = [](uint32_t, uint32_t r) -> uint8_t { return r < 40 ? 0 : r < 80 ? 187 : 188; };
  Loaded l = LoadPcd(ImagePack(y, Const(156), Const(137)), 0x10);
  ASSERT_EQ(IMG_OK, l.result);
  struct Case {
    uint32_t row;
    uint8_t v;
  } cases[] = {{10, 0}, {60, 254}, {100, 255}};
  for (const Case& k : cases)
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(k.v, l.rgb.at(50, k.row)[ch]) << k.row << " " << ch;
}

TEST(PhotoCd, ColourPlanesAreDoubledAndConverted) {
  Plane y = [](uint32_t x, uint32_t r) { return static_cast<uint8_t>((x * 3 + r * 5) & 0xFF); };
  Plane c1 = [](uint32_t x, uint32_t r) { return static_cast<uint8_t>(100 + (x * 7 + r) % 120); };
  Plane c2 = [](uint32_t x, uint32_t r) { return static_cast<uint8_t>(90 + (x + r * 11) % 100); };
  Loaded l = LoadPcd(ImagePack(y, c1, c2), 0x11);
  ASSERT_EQ(IMG_OK, l.result);
  ASSERT_EQ(384u, l.rgb.width);
  std::vector<uint8_t> u = Doubled(Sample(c1, 192, 128), 192, 128);
  std::vector<uint8_t> v = Doubled(Sample(c2, 192, 128), 192, 128);
  for (uint32_t r = 0; r < 256; ++r)
    for (uint32_t x = 0; x < 384; ++x) {
      int L = 5564 * y(x, r);
      int a = u[size_t{r} * 384 + x], b = v[size_t{r} * 384 + x];
      const uint8_t* px = l.rgb.at(x, r);
      uint8_t want[3] = {Clamp((L + 7461 * b - 1022138) >> 12),
                         Clamp((L + 274940 - 1762 * a + 520268 - 3798 * b) >> 12),
                         Clamp((L + 9085 * a - 1417185) >> 12)};
      ASSERT_TRUE(std::equal(want, want + 3, px)) << x << "," << r;
    }
}

TEST(PhotoCd, AttributeByteTurnsThePage) {
  // A grey 192 x 128 page; every pixel tells where it came from.
  Plane y = [](uint32_t x, uint32_t r) { return static_cast<uint8_t>(x < 96 ? r : 150); };
  struct Case {
    uint8_t attribute;
    uint32_t width;
    // Expected source (x, y) of result pixel (u, v).
    std::function<std::pair<uint32_t, uint32_t>(uint32_t, uint32_t)> src;
  } cases[] = {
      {0, 192, [](uint32_t u, uint32_t v) { return std::make_pair(u, v); }},
      {3, 128, [](uint32_t u, uint32_t v) { return std::make_pair(v, 127 - u); }},
      {1, 128, [](uint32_t u, uint32_t v) { return std::make_pair(191 - v, u); }},
      {2, 128, [](uint32_t u, uint32_t v) { return std::make_pair(191 - v, u); }},
      {0xFC, 192, [](uint32_t u, uint32_t v) { return std::make_pair(u, v); }},
  };
  for (const auto& k : cases) {
    Loaded l = LoadPcd(ImagePack(y, Const(156), Const(137), k.attribute), 0x00);
    ASSERT_EQ(IMG_OK, l.result);
    ASSERT_EQ(k.width, l.rgb.width) << int{k.attribute};
    for (uint32_t v = 0; v < l.rgb.height; v += 3)
      for (uint32_t u = 0; u < l.rgb.width; u += 5) {
        auto [sx, sy] = k.src(u, v);
        ASSERT_EQ(GreyOf(y(sx, sy)), l.rgb.at(u, v)[0]) << int{k.attribute} << " " << u << "," << v;
      }
  }
}

// A pack with 4base residuals (luminance rows) after the base image.
struct HigherPack {
  Bytes f;
  Plane y = [](uint32_t x, uint32_t r) { return static_cast<uint8_t>(x < 400 ? 0 : r < 100 ? 255 : 60); };
  HigherPack() { f = ImagePack(y, Const(156), Const(137)); }
  void Residuals4Base(const ResidualWriter& w) {
    f.Put(k4BaseTable, HuffmanTable());
    f.Put(k4BaseData, w.out);
  }
  size_t SectorAfter4Base(const ResidualWriter& w) const { return (k4BaseData + w.out.size() + 2047) / 2048 * 2048; }
};

TEST(PhotoCd, FourBaseAddsLuminanceResiduals) {
  HigherPack p;
  ResidualWriter w;
  std::vector<uint8_t> row3(1536, 0);
  row3[0] = 0xFF;    // 0 + 0xFF wraps to 255
  row3[1] = 1;
  row3[900] = 0xFF;  // 255 + 0xFF wraps to 254
  row3[1000] = 5;
  w.Row(0, 3, row3);
  w.Row(0, 10, {1, 1, 1});  // a short row: the rest stays
  w.Row(0, 1024, {});       // end marker
  p.Residuals4Base(w);
  Loaded l = LoadPcd(p.f, 0x03);
  ASSERT_EQ(IMG_OK, l.result);
  ASSERT_EQ(1536u, l.rgb.width);
  ASSERT_EQ(1024u, l.rgb.height);
  std::vector<uint8_t> base = Doubled(Sample(p.y, 768, 512), 768, 512);
  for (size_t i = 0; i < base.size(); ++i) {
    uint32_t x = static_cast<uint32_t>(i % 1536), r = static_cast<uint32_t>(i / 1536);
    uint8_t want = base[i];
    if (r == 3) want = static_cast<uint8_t>(want + row3[x]);
    if (r == 10 && x < 3) want = static_cast<uint8_t>(want + 1);
    ASSERT_EQ(GreyOf(want), l.rgb.at(x, r)[0]) << x << "," << r;
  }
  EXPECT_EQ(GreyOf(255), l.rgb.at(0, 3)[0]);
  EXPECT_EQ(GreyOf(254), l.rgb.at(900, 3)[0]);
}

TEST(PhotoCd, ResidualMends) {
  // Rows outside the plane and chrominance rows in the luminance-only 4base
  // data are skipped; data without an end marker ends with the file.
  HigherPack p;
  ResidualWriter w;
  w.Row(0, 2000, std::vector<uint8_t>(1536, 5));  // beyond the 1024 rows
  w.Row(2, 4, std::vector<uint8_t>(768, 5));      // C1: no table in 4base
  w.Row(0, 7, {5, 5});
  p.Residuals4Base(w);
  Loaded l = LoadPcd(p.f, 0x03);
  ASSERT_EQ(IMG_OK, l.result);
  std::vector<uint8_t> base = Doubled(Sample(p.y, 768, 512), 768, 512);
  for (uint32_t r = 0; r < 1024; r += 1)
    for (uint32_t x = 0; x < 1536; x += 7) {
      uint8_t want = base[size_t{r} * 1536 + x];
      if (r == 7 && x < 2) want = static_cast<uint8_t>(want + 5);
      ASSERT_EQ(GreyOf(want), l.rgb.at(x, r)[0]) << x << "," << r;
    }
  EXPECT_EQ(GreyOf(5), l.rgb.at(0, 7)[0]);

  // A row longer than the plane is corrupt data.
  HigherPack q;
  ResidualWriter v;
  v.Row(0, 1, std::vector<uint8_t>(1537, 1));
  v.Row(0, 1024, {});
  q.Residuals4Base(v);
  EXPECT_EQ(IMG_BAD_DATA, LoadPcd(q.f, 0x13).result);

  // Tables cut short are corrupt data too; a pack that ends before them has
  // no 4Base image at all.
  HigherPack t;
  t.f.Size(k4BaseTable - 100);
  t.f.Size(800000);
  EXPECT_EQ(IMG_OK, LoadPcd(t.f, 0x02).result);
  t.f.b.resize(790000);
  EXPECT_EQ(IMG_NO_RESOLUTION, LoadPcd(t.f, 0x03).result);
  t.f.Put(k4BaseTable, HuffmanTable());
  t.f.b.resize(k4BaseTable + 5);
  EXPECT_EQ(IMG_BAD_DATA, LoadPcd(t.f, 0x03).result);
}

TEST(PhotoCd, HigherResolutionNeedsMoreThanTheBase) {
  HigherPack p;
  p.f.b.resize(786432);
  for (uint32_t option : {0x03u, 0x14u, 0x1Fu}) EXPECT_EQ(IMG_NO_RESOLUTION, LoadPcd(p.f, option).result);
  EXPECT_EQ(IMG_OK, LoadPcd(p.f, 0x12).result);
  // A base image cut short is corrupt data.
  p.f.b.resize(700000);
  EXPECT_EQ(IMG_BAD_DATA, LoadPcd(p.f, 0x12).result);
  EXPECT_EQ(IMG_OK, LoadPcd(p.f, 0x11).result);
}

TEST(PhotoCd, SixteenBaseAddsResidualsOfAllPlanes) {
  HigherPack p;
  ResidualWriter w4;
  w4.Row(0, 1024, {});
  p.Residuals4Base(w4);
  size_t sector = p.SectorAfter4Base(w4);
  ResidualWriter w;
  w.Row(0, 2047, {0xFF, 5});        // the last luminance row
  w.Row(2, 2 * 100, {5, 5, 5, 5});  // C1 row 100 of 1024
  w.Row(1, 2 * 1023, {5});          // C2 (code 1) row 1023
  w.Row(3, 2 * 1024, {1});          // C2 (code 3) beyond its plane: skipped
  w.Row(0, 2048, {});
  std::vector<uint8_t> tables = HuffmanTable();
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> t = HuffmanTable();
    tables.insert(tables.end(), t.begin(), t.end());
  }
  p.f.Put(sector + 12 * 2048, tables);
  p.f.Put(sector + 14 * 2048, w.out);

  Loaded grey = LoadPcd(p.f, 0x04);
  ASSERT_EQ(IMG_OK, grey.result);
  ASSERT_EQ(3072u, grey.rgb.width);
  ASSERT_EQ(2048u, grey.rgb.height);
  std::vector<uint8_t> y4 = Doubled(Doubled(Sample(p.y, 768, 512), 768, 512), 1536, 1024);
  for (uint32_t r : {0u, 1u, 200u, 1000u, 2046u, 2047u})
    for (uint32_t x = 0; x < 3072; x += 3) {
      uint8_t want = y4[size_t{r} * 3072 + x];
      if (r == 2047 && x == 0) want = static_cast<uint8_t>(want + 0xFF);
      ASSERT_EQ(GreyOf(want), grey.rgb.at(x, r)[0]) << x << "," << r;
    }
  EXPECT_EQ(GreyOf(static_cast<uint8_t>(y4[2047 * 3072 + 1] + 5)), grey.rgb.at(1, 2047)[0]);

  Loaded colour = LoadPcd(p.f, 0x14);
  ASSERT_EQ(IMG_OK, colour.result);
  // Chrominance is neutral everywhere but where the residuals moved it:
  // C1 row 100 (page rows 200-201 and their neighbours) at columns 0-3.
  auto neutral = [&](uint32_t x, uint32_t r) {
    const uint8_t* px = colour.rgb.at(x, r);
    return px[0] == px[1] && px[1] == px[2];
  };
  EXPECT_TRUE(neutral(40, 200));
  EXPECT_TRUE(neutral(0, 1000));
  EXPECT_FALSE(neutral(2, 200));
  EXPECT_FALSE(neutral(0, 2046));
  EXPECT_EQ(grey.rgb.at(40, 200)[0], colour.rgb.at(40, 200)[0]);
}

// An overview pack: thumbnails of 192 x 128 at 10240 + 36864 i, one rotation
// byte per image from byte 12.
TEST(PhotoCd, OverviewPackPagesAndRotation) {
  Bytes f;
  f.Text(0, "PCD_OPA");
  f.Put(11, {3, 0, 1, 0});
  for (uint32_t i = 0; i < 3; ++i) {
    Plane y = [i](uint32_t x, uint32_t r) { return static_cast<uint8_t>(x < 10 ? 20 * i : r); };
    f.Put(10240 + 36864 * i, BaseLayout(192, 128, y, Const(156), Const(137)));
  }
  for (int page = 1; page <= 3; ++page) {
    Loaded l = LoadPcd(f, 0x14, page, "overview.pcd");
    ASSERT_EQ(IMG_OK, l.result) << page;
    uint32_t i = static_cast<uint32_t>(page - 1);
    if (page == 2) {
      // Turned a quarter counter-clockwise: the left columns are the bottom rows.
      ASSERT_EQ(128u, l.rgb.width);
      EXPECT_EQ(GreyOf(20 * i), l.rgb.at(0, 191)[0]);
      EXPECT_EQ(GreyOf(127), l.rgb.at(127, 0)[0]);
    } else {
      ASSERT_EQ(192u, l.rgb.width);
      EXPECT_EQ(GreyOf(20 * i), l.rgb.at(3, 100)[0]);
      EXPECT_EQ(GreyOf(77), l.rgb.at(50, 77)[0]);
    }
  }
  // A pack that claims more thumbnails than it holds.
  f.Put(11, {4});
  EXPECT_EQ(IMG_BAD_DATA, LoadPcd(f, 0x10, 4, "overview.pcd").result);
}

TEST(PhotoCd, KvconvTakesTheOptionWord) {
  Bytes f = ImagePack(Const(100), Const(156), Const(137));
  std::string path = kt::TempPath("cli.pcd");
  kt::WriteBytes(path, f.b);
  std::string out;
  ASSERT_EQ(0, kt::Kvconv("info --photocd 0x01 " + kt::Q(path), &out)) << out;
  EXPECT_NE(std::string::npos, out.find("384")) << out;
  ASSERT_EQ(0, kt::Kvconv("info --photocd 16 " + kt::Q(path), &out)) << out;
  EXPECT_NE(std::string::npos, out.find("192")) << out;
  EXPECT_NE(0, kt::Kvconv("info --photocd 3 " + kt::Q(path), &out));
  EXPECT_NE(std::string::npos, out.find("max res")) << out;
}

// Pillow and ImageMagick read the base image of a pack with their own
// YCC conversion and chrominance upsampling: compare within that difference.
TEST(PhotoCd, BaseImageAgreesWithPeers) {
  Plane y = [](uint32_t x, uint32_t r) { return static_cast<uint8_t>(40 + (x / 4 + r / 4) % 140); };
  Plane c1 = [](uint32_t x, uint32_t) { return static_cast<uint8_t>(136 + x / 24); };
  Plane c2 = [](uint32_t, uint32_t r) { return static_cast<uint8_t>(127 + r / 16); };
  Bytes f = ImagePack(y, c1, c2);
  std::string path = kt::TempPath("peer.pcd");
  kt::WriteBytes(path, f.b);
  Loaded l = LoadPcd(f, 0x12);
  ASSERT_EQ(IMG_OK, l.result);
  KT_REQUIRE_PILLOW();
  kt::Rgb peer = kt::PillowDecode(path);
  ASSERT_EQ(768u, peer.width);
  ASSERT_EQ(512u, peer.height);
  int worst = 0;
  for (size_t i = 0; i < peer.px.size(); ++i) worst = std::max(worst, std::abs(int{peer.px[i]} - l.rgb.px[i]));
  RecordProperty("pillow_max_difference", worst);
  EXPECT_LE(worst, 4);
}

}  // namespace
