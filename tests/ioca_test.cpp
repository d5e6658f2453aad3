// IOCA documents built here from the MO:DCA / IOCA fields around G4 data that
// libtiff coded, and the writer's documents read back by Korvel and libtiff.
#include <unistd.h>

#include <cstring>

#include "core/io.h"
#include "testkit.h"
#include "tiffstrip.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Be(uint32_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

// A field without introducer: the length counts the whole field.
Bytes Field(uint32_t id, const Bytes& data) {
  uint32_t length = static_cast<uint32_t>(data.size()) + 8;
  Bytes f = {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), static_cast<uint8_t>(id >> 16),
             static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id), 0, 0, 0};
  kt::Append(f, data);
  return f;
}

struct PageSpec {
  uint32_t width, height;
  Bytes data;                 // the coded image
  uint8_t compression = 0x82;
  bool lsbFirst = false;      // Image Encoding of length 3 with bit order 1
  size_t piece = 0;           // split the data into fields of this size (0: one field)
  bool descriptor = true;
  bool imageData = true;
  size_t padding = 0;         // an unknown field of this size before the descriptor
};

Bytes Page(const PageSpec& p) {
  Bytes f = Field(0xD3A8AF, {});
  kt::Append(f, Field(0xD3A8C9, {}));
  kt::Append(f, Field(0xD3A6AF, {0x00, 0x00, 0x38, 0x40, 0x38, 0x40, 0x00, 0x2F, 0xB3, 0x00, 0x3D, 0xE0, 0, 0, 0}));
  kt::Append(f, Field(0xD3A9C9, {}));
  kt::Append(f, Field(0xD3A8FB, {}));
  kt::Append(f, Field(0xD3A8C7, {}));
  if (p.padding) kt::Append(f, Field(0xD3EEEE, Bytes(p.padding, 0x40)));
  if (p.descriptor) {
    Bytes idd = {0x00, 0x07, 0xD0, 0x07, 0xD0};
    kt::Append(idd, Be(p.width));
    kt::Append(idd, Be(p.height));
    kt::Append(idd, {0xF7, 0x02, 0x01, 0x0B});
    kt::Append(f, Field(0xD3A6FB, idd));
  }
  kt::Append(f, Field(0xD3A9C7, {}));
  Bytes params = {0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00, 0x07, 0xD0, 0x07, 0xD0};
  kt::Append(params, Be(p.width));
  kt::Append(params, Be(p.height));
  if (p.lsbFirst) {
    kt::Append(params, {0x95, 0x03, p.compression, 0x01, 0x01});
  } else {
    kt::Append(params, {0x95, 0x02, p.compression, 0x01});
  }
  kt::Append(params, {0x96, 0x01, 0x01});
  size_t piece = p.piece ? p.piece : p.data.size();
  size_t at = 0;
  do {
    size_t n = std::min(piece, p.data.size() - at);
    Bytes ipd = at == 0 ? params : Bytes{};
    if (p.imageData) {
      kt::Append(ipd, {0xFE, 0x92});
      kt::Append(ipd, Be(static_cast<uint32_t>(n)));
      ipd.insert(ipd.end(), p.data.begin() + static_cast<ptrdiff_t>(at), p.data.begin() + static_cast<ptrdiff_t>(at + n));
    }
    at += n;
    if (at >= p.data.size()) kt::Append(ipd, {0x93, 0x00, 0x71, 0x00});
    kt::Append(f, Field(0xD3EEFB, ipd));
  } while (at < p.data.size());
  kt::Append(f, Field(0xD3A9FB, {}));
  kt::Append(f, Field(0xD3A9AF, {}));
  return f;
}

Bytes Document(const std::vector<PageSpec>& pages) {
  Bytes d = Field(0xD3A8A8, Bytes(37, 0x40));
  for (const PageSpec& p : pages) kt::Append(d, Page(p));
  kt::Append(d, Field(0xD3A9A8, Bytes(8, 0xFF)));
  return d;
}

// Pages 1000 pixels wide (neither fax width nor doubled on loading).
PageBitmap Sample(uint32_t h, uint32_t seed) { return kt::MakeFaxLikePage(1000, h, seed); }

TEST(IocaRead, PagesOfADocument) {
  KT_REQUIRE_TOOL("pnmtotiff");
  PageBitmap pages[3] = {Sample(300, 1), Sample(420, 2), Sample(250, 3)};
  std::vector<PageSpec> specs;
  for (PageBitmap& p : pages) specs.push_back({p.Width, p.Height, kt::LibtiffStrip(p, "-g4")});
  specs[1].piece = 700;  // the second page's data in many fields
  specs[2].padding = 3000;  // fields beyond the first 1024 bytes of the page
  std::string path = kt::WriteTemp("doc.ioca", Document(specs));
  FileInfo info{};
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(path, page, 1, &info));
  EXPECT_EQ(FT_IOCA_G4, info.FileType);
  EXPECT_EQ(3, info.PageCount);
  ImgFreePage(&page);
  for (int i = 0; i < 3; ++i) {
    KT_EXPECT_SAME_PIXELS(kt::PageToRgb(pages[i]), kt::LoadRgb(path, i + 1)) << "page " << i + 1;
    ImgFreePage(&pages[i]);
  }
}

TEST(IocaRead, LeastSignificantBitFirst) {
  KT_REQUIRE_TOOL("pnmtotiff");
  PageBitmap p = Sample(200, 9);
  Bytes g4 = kt::LibtiffStrip(p, "-g4");
  // Stored least significant bit first: every byte mirrored.
  for (uint8_t& v : g4) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
      if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    v = r;
  }
  PageSpec s{p.Width, p.Height, g4};
  s.lsbFirst = true;
  s.piece = 4000;
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(p), kt::LoadRgb(kt::WriteTemp("doc.ioca", Document({s}))));
  ImgFreePage(&p);
}


TEST(IocaRead, IbmMmrWithOneDimensionalFirstLineAndEarlyEnd) {
  // 1100 lines of which the data codes 500: a white first line in
  // one-dimensional codes (EOL, white 1728 = make-up 1728 + terminating 0),
  // then 499 two-dimensional lines that libtiff coded against a white
  // reference, ending with the end-of-facsimile block.
  KT_REQUIRE_TOOL("pnmtotiff");
  PageBitmap body = kt::MakeFaxLikePage(1728, 499, 5);
  Bytes g4 = kt::LibtiffStrip(body, "-g4");
  ASSERT_FALSE(g4.empty());
  Bytes stream;
  {
    kt::BitWriter s;
    s.Put(0, 8);
    s.Put(0x001, 12);          // EOL
    s.Put(0b010011011, 9);     // white make-up 1728
    s.Put(0b00110101, 8);      // white terminating 0
    for (uint8_t v : g4) s.Put(v, 8);
    s.Put(0x001, 12);
    s.Put(0x001, 12);
    stream = s.out;
  }
  PageSpec spec{1728, 1100, stream, 0x01};
  spec.piece = 3000;
  std::string path = kt::WriteTemp("doc.ioca", Document({spec}));
  FileInfo info{};
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(path, page, 1, &info));
  EXPECT_EQ(FT_IOCA_MMR, info.FileType);
  kt::Rgb got = kt::PageToRgb(page);
  ImgFreePage(&page);
  // 1728 x 1100 without resolution: doubled to 2200 lines on loading.
  ASSERT_EQ(2200u, got.height);
  kt::Rgb want = kt::PageToRgb(body);
  for (uint32_t y = 0; y < 1100; ++y)
    for (uint32_t x = 0; x < 1728; ++x) {
      uint8_t expect = y == 0 || y >= 500 ? 255 : want.at(x, y - 1)[0];
      ASSERT_EQ(expect, got.at(x, 2 * y)[0]) << x << "," << y;
      ASSERT_EQ(expect, got.at(x, 2 * y + 1)[0]) << x << "," << y;
    }
  ImgFreePage(&body);
}

TEST(IocaRead, BadPages) {
  KT_REQUIRE_TOOL("pnmtotiff");
  PageBitmap p = Sample(60, 4);
  Bytes g4 = kt::LibtiffStrip(p, "-g4");
  PageSpec good{p.Width, p.Height, g4};
  PageSpec otherCompression = good;
  otherCompression.compression = 0x03;
  PageSpec noDescriptor = good;
  noDescriptor.descriptor = false;
  PageSpec noData = good;
  noData.imageData = false;
  std::string path = kt::WriteTemp("doc.ioca", Document({good, otherCompression, noDescriptor, noData}));
  struct Case {
    int page;
    ImgResult want;
  } cases[] = {{1, IMG_OK}, {2, IMG_UNSUPPORTED_COMPRESSION}, {3, IMG_BAD_HEADER}, {4, IMG_BAD_HEADER}};
  for (const Case& k : cases) {
    PageBitmap page{};
    ImgResult r = kt::Load(path, page, k.page);
    EXPECT_EQ(k.want, r) << k.page;
    if (r == IMG_OK) ImgFreePage(&page);
  }
  // A first page of another compression is refused by detection.
  std::string other = kt::WriteTemp("other.ioca", Document({otherCompression}));
  PageBitmap page{};
  EXPECT_EQ(IMG_UNSUPPORTED_COMPRESSION, kt::Load(other, page));
  // Every prefix of a good document loads or fails cleanly.
  Bytes doc = Document({good});
  for (size_t n = 0; n < doc.size(); n += 7) {
    std::string cut = kt::WriteTemp("cut.ioca", Bytes(doc.begin(), doc.begin() + static_cast<ptrdiff_t>(n)));
    PageBitmap q{};
    if (kt::Load(cut, q) == IMG_OK) ImgFreePage(&q);
  }
  ImgFreePage(&p);
}

// The image data of a document Korvel wrote, pieces joined.
Bytes ImageDataOf(const Bytes& doc, std::vector<uint32_t>* lengths = nullptr) {
  Bytes data;
  size_t at = 0;
  while (at + 8 <= doc.size()) {
    uint32_t len = uint32_t{doc[at]} << 8 | doc[at + 1];
    if (doc[at + 2] == 0xD3 && doc[at + 3] == 0xEE && doc[at + 4] == 0xFB) {
      if (lengths) lengths->push_back(len);
      size_t p = at + 8;
      while (p + 2 <= at + len) {
        if (doc[p] == 0xFE && doc[p + 1] == 0x92) {
          uint32_t n = uint32_t{doc[p + 2]} << 8 | doc[p + 3];
          data.insert(data.end(), doc.begin() + static_cast<ptrdiff_t>(p + 4),
                      doc.begin() + static_cast<ptrdiff_t>(p + 4 + n));
          break;
        }
        p += 2 + doc[p + 1];
      }
    }
    if (len == 0) break;
    at += len;
  }
  return data;
}

TEST(IocaWrite, FixedFieldsOfANearlyBlankPage) {
  PageBitmap page = kt::MakeOneBitPage(1000, 50, [](uint32_t x, uint32_t y) { return x == 10 && y == 20; });
  page.XResolution = page.YResolution = 200;
  std::string path = kt::TempPath("blank.ioca");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_IOCA_G4));
  Bytes b = kt::ReadBytes(path);
  std::vector<uint32_t> lengths;
  Bytes data = ImageDataOf(b, &lengths);
  ASSERT_EQ(1u, lengths.size());
  EXPECT_EQ(data.size() + 39, lengths[0]);
  EXPECT_EQ(197 + 35 + data.size() + 36, b.size());
  // The fixed fields; the descriptor has XR, YR = 2000 units per 10 inches
  // and the size 1000 x 50.
  const char* fixed =
      "002DD3A8A8000000 4040404040404040 0000060102B901F40518010C00100201 00000000000000000000000000"
      "0008D3A8AF000000 0008D3A8C9000000"
      "0017D3A6AF000000 000038403840002FB3003DE0000000"
      "0008D3A9C9000000 0008D3A8FB000000 0008D3A8C7000000"
      "001CD3A66B000000 034301084B00003840384009 4C02002FB3003DE0"
      "0020D3AC6B000000 0117 0000000000000000 2D 00000000000000000000 2D0001"
      "0015D3A6FB000000 00 07D007D0 03E80032 F702010B"
      "0008D3A9C7000000";
  Bytes want;
  for (const char* q = fixed; *q; ++q) {
    if (*q == ' ') continue;
    want.push_back(static_cast<uint8_t>(std::stoi(std::string(q, 2), nullptr, 16)));
    ++q;
  }
  ASSERT_EQ(197u, want.size());
  EXPECT_EQ(want, Bytes(b.begin(), b.begin() + 197));
  Bytes head = {0xD3, 0xEE, 0xFB, 0, 0, 0, 0x70, 0x00, 0x91, 0x01, 0xFF, 0x94, 0x09, 0x00, 0x07, 0xD0, 0x07,
                0xD0, 0x03, 0xE8, 0x00, 0x32, 0x95, 0x02, 0x82, 0x01, 0x96, 0x01, 0x01, 0xFE, 0x92};
  EXPECT_EQ(head, Bytes(b.begin() + 199, b.begin() + 230));
  Bytes tail = {0x93, 0x00, 0x71, 0x00, 0x00, 0x08, 0xD3, 0xA9, 0xFB, 0, 0, 0, 0x00, 0x08, 0xD3, 0xA9, 0xAF, 0, 0, 0,
                0x00, 0x10, 0xD3, 0xA9, 0xA8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(tail, Bytes(b.end() - 36, b.end()));
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::LoadRgb(path));
  ImgFreePage(&page);
}

TEST(IocaWrite, DensePageInPiecesReadsBackAndDecodesInLibtiff) {
  KT_REQUIRE_TOOL("fax2tiff");
  PageBitmap page = kt::MakeFaxLikePage(1000, 900, 11, true);
  std::string path = kt::TempPath("dense.ioca");
  ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, FT_IOCA_G4));
  Bytes b = kt::ReadBytes(path);
  std::vector<uint32_t> lengths;
  Bytes data = ImageDataOf(b, &lengths);
  ASSERT_GE(lengths.size(), 3u);
  // First field N + 35, middle ones N + 12, the last N + 16; pieces of about 8 KB.
  size_t total = 197 + 32;  // 93 00 71 00 lies inside the last field
  for (size_t i = 0; i < lengths.size(); ++i) total += lengths[i];
  EXPECT_EQ(total, b.size());
  EXPECT_GE(lengths[0], 0x2000u + 35);
  EXPECT_LT(lengths[0], 0x2000u + 35 + 2048);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::LoadRgb(path));
  // libtiff decodes the joined data (most significant bit first) to the same pixels.
  std::string raw = kt::TempPath("dense.g4"), tif = kt::TempPath("dense.tif");
  kt::WriteBytes(raw, data);
  ASSERT_EQ(0, kt::Run("fax2tiff -4 -M -X 1000 -o " + kt::Q(tif) + " " + kt::Q(raw) + " 2>/dev/null"));
  // fax2tiff counts the end-of-facsimile block as one more (white) row.
  kt::Rgb peer = kt::MagickDecode(tif);
  ASSERT_GE(peer.height, 900u);
  peer.height = 900;
  peer.px.resize(size_t{1000} * 900 * 3);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), peer);
  ImgFreePage(&page);
}

TEST(IocaWrite, PageSizeAndWriteFailures) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 2300, 2);
  std::string path = kt::TempPath("full.ioca");
  img::testing::FailWritesAfter(20000);
  EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, FT_IOCA_G4));
  img::testing::FailWritesAfter(-1);
  EXPECT_NE(0, access(path.c_str(), F_OK));
  ImgFreePage(&page);
}

}  // namespace
