// Fax containers: real fax data (T.4 one-dimensional, written by libtiff)
// wrapped here in each container, and the containers Korvel writes, checked
// byte for byte, by libtiff's fax2tiff and by reading them back.
#include <unistd.h>

#include <cstring>

#include "core/io.h"
#include "testkit.h"
#include "tiffstrip.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the value low byte first and grows the buffer only when the field lies past its end, so
// it can add a new field or patch one already written, as BrokenDirectories does.
void Put32(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Writes the characters without a terminating zero; only the bytes up to the end of the text are
// added.
void Text(Bytes& b, size_t at, const char* s) {
  if (b.size() < at + std::strlen(s)) b.resize(at + std::strlen(s));
  std::memcpy(&b[at], s, std::strlen(s));
}

// Six EOLs, least significant bit first.
const Bytes kRtc = {0x00, 0x08, 0x80, 0x00, 0x08, 0x80, 0x00, 0x08, 0x80};

// Mirrors the bit order of every byte.
Bytes Mirror(Bytes b) {
  for (uint8_t& v : b) {
    uint8_t r = 0;
    // Bit i moves to bit 7 - i, so 0x14 becomes 0x28. Mirroring twice gives the input back, which
    // is why one function serves both directions.
    for (int i = 0; i < 8; ++i)
      if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    v = r;
  }
  return b;
}

// A page as fax data: libtiff's one-dimensional G3 strip (an EOL before every
// line), least significant bit first, with the return to control that
// libtiff leaves out. (The strip is mirrored here: netpbm's -lsb2msb labels
// the data without reordering it.)
Bytes FaxData(const PageBitmap& page) {
  Bytes d = Mirror(kt::LibtiffStrip(page, "-g3"));
  // A check that ends the test needs a void function, so an empty strip is only recorded here and
  // the work goes on.
  EXPECT_FALSE(d.empty());
  // Three bytes of kRtc hold two 12-bit EOLs, nine hold six. They start on a byte boundary; zero
  // bits left over in the strip's last byte only lengthen the first EOL's run of zeros.
  kt::Append(d, kRtc);
  return d;
}

// Layout: a 20-byte header with the page count at 9, one 16-byte entry per page (length, then
// offset, the rest zero), then the data in page order.
Bytes BitFax(const std::vector<Bytes>& pages) {
  Bytes f;
  Text(f, 0, "BIT  FAX");
  f.resize(20 + 16 * pages.size());
  f[9] = static_cast<uint8_t>(pages.size());
  f[10] = static_cast<uint8_t>(pages.size() >> 8);
  for (size_t i = 0; i < pages.size(); ++i) {
    Put32(f, 20 + 16 * i, static_cast<uint32_t>(pages[i].size()));
    // The size before the append is where this page's data will start: with two pages the first
    // offset is 20 + 32 = 52. Appending first would point past the page.
    Put32(f, 24 + 16 * i, static_cast<uint32_t>(f.size()));
    kt::Append(f, pages[i]);
  }
  return f;
}

// Layout: a 32-byte header with the page count at 8, then one offset more than there are pages,
// then the data. A page has no length field; it ends where the next offset points.
Bytes Ql2(const std::vector<Bytes>& pages) {
  Bytes f;
  Text(f, 0, "QLIIFAX ");
  f.resize(32 + 4 * (pages.size() + 1));
  f[8] = static_cast<uint8_t>(pages.size());
  f[9] = static_cast<uint8_t>(pages.size() >> 8);
  for (size_t i = 0; i < pages.size(); ++i) {
    Put32(f, 32 + 4 * i, static_cast<uint32_t>(f.size()));
    kt::Append(f, pages[i]);
  }
  // The extra offset closes the last page. With one page the table takes 8 bytes, so the data
  // starts at 40.
  Put32(f, 32 + 4 * pages.size(), static_cast<uint32_t>(f.size()));
  return f;
}

Bytes WinFax(const Bytes& data) {
  Bytes f;
  Text(f, 0, "WINFAX");
  f.resize(80);
  kt::Append(f, data);
  f.resize(f.size() + 6);  // the data ends 6 bytes before the end of the file
  return f;
}

// A fixed 8-byte header with no count or length: one page that runs to the end of the file.
Bytes FaxIt(const Bytes& data) {
  Bytes f = {0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x08};
  kt::Append(f, data);
  return f;
}

// What a fax page looks like after loading: a page of fewer than 1200 lines
// is taken as 98 dpi and shown with every line twice.
kt::Rgb Loaded(const PageBitmap& page) {
  kt::Rgb r = kt::PageToRgb(page);
  if (page.Height >= 1200) return r;
  kt::Rgb d = r;
  d.height *= 2;
  d.px.resize(d.px.size() * 2);
  for (uint32_t y = 0; y < r.height; ++y)
    for (int k = 0; k < 2; ++k) std::memcpy(d.at(0, 2 * y + k), r.at(0, y), size_t{r.width} * 3);
  return d;
}

// Owns both bitmaps and frees them in the destructor, so a failed ASSERT that leaves the test
// early still releases them. The 1100-line page takes the doubling path of Loaded(), the 2200-line
// page does not.
struct FaxPages {
  PageBitmap standard = kt::MakeFaxLikePage(1728, 1100, 21);
  PageBitmap fine = kt::MakeFaxLikePage(1728, 2200, 22);
  Bytes standardData, fineData;
  FaxPages() {
    standardData = FaxData(standard);
    fineData = FaxData(fine);
  }
  ~FaxPages() {
    ImgFreePage(&standard);
    ImgFreePage(&fine);
  }
};

TEST(FaxFileRead, LibtiffFaxDataInEveryContainer) {
  KT_REQUIRE_TOOL("pnmtotiff");
  FaxPages p;
  struct Case {
    const char* name;
    Bytes file;
    int32_t type;
    int page;
    const PageBitmap* want;
  } cases[] = {
      {"a.bfx", BitFax({p.standardData, p.fineData}), FT_BITFAX, 1, &p.standard},
      {"a.bfx", BitFax({p.standardData, p.fineData}), FT_BITFAX, 2, &p.fine},
      {"a.qfx", Ql2({p.fineData, p.standardData}), FT_QL2, 1, &p.fine},
      {"a.qfx", Ql2({p.fineData, p.standardData}), FT_QL2, 2, &p.standard},
      {"a.fxs", WinFax(p.standardData), FT_WINFAX, 1, &p.standard},
      {"a.001", FaxIt(p.fineData), FT_FAXIT, 1, &p.fine},
  };
  // The page order differs between the BitFax and QL2 cases, so a reader that ignored the page
  // number would fail in both.
  for (const Case& k : cases) {
    std::string path = kt::WriteTemp(k.name, k.file);
    FileInfo info{};
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(path, page, k.page, &info)) << k.name << " " << k.page;
    EXPECT_EQ(k.type, info.FileType);
    // Both kinds of page must report the same resolution, because the standard page has its lines
    // doubled by then.
    EXPECT_EQ(204u, page.XResolution);
    EXPECT_EQ(196u, page.YResolution);
    KT_EXPECT_SAME_PIXELS(Loaded(*k.want), kt::PageToRgb(page)) << k.name << " " << k.page;
    ImgFreePage(&page);
  }
}

TEST(FaxFileRead, DirectoriesBeyondTheFirstBlock) {
  // Nine BitFax pages (the first 128 bytes hold six entries) and 300 QL2
  // pages (the first 1024 bytes hold 248 offsets).
  KT_REQUIRE_TOOL("pnmtotiff");
  std::vector<PageBitmap> pages;
  std::vector<Bytes> data;
  for (uint32_t i = 0; i < 3; ++i) {
    // Pages of 20, 30 and 40 lines: a reader that is off by one directory entry returns a picture
    // of another height.
    pages.push_back(kt::MakeFaxLikePage(1728, 20 + 10 * i, 40 + i));
    data.push_back(FaxData(pages.back()));
  }
  std::vector<Bytes> nine, many;
  for (int i = 0; i < 9; ++i) nine.push_back(data[i % 3]);
  for (int i = 0; i < 300; ++i) many.push_back(data[i % 3]);
  std::string bfx = kt::WriteTemp("nine.bfx", BitFax(nine)), qfx = kt::WriteTemp("many.qfx", Ql2(many));
  // The entry of page 7 covers bytes 116 to 131 and so crosses the 128-byte mark; that of page 9
  // lies wholly beyond it.
  for (int pg : {1, 7, 9}) KT_EXPECT_SAME_PIXELS(Loaded(pages[(pg - 1) % 3]), kt::LoadRgb(bfx, pg)) << pg;
  // The offset of page 248 is the last in the first 1024 bytes (1020 to 1023), and the offset that
  // ends it is the first one after them.
  for (int pg : {248, 249, 300}) KT_EXPECT_SAME_PIXELS(Loaded(pages[(pg - 1) % 3]), kt::LoadRgb(qfx, pg)) << pg;
  for (PageBitmap& p : pages) ImgFreePage(&p);
}

TEST(FaxFileRead, WinFaxPreamble) {
  KT_REQUIRE_TOOL("pnmtotiff");
  PageBitmap page = kt::MakeFaxLikePage(1728, 40, 8);
  Bytes data = FaxData(page);
  // 0xFF at 80 to 90 and 0x07 at 91: the data starts after three more bits.
  Bytes shifted;  // most significant bit first: 111, then the data
  {
    Bytes msb = Mirror(data);
    // Three 1 bits wait in the accumulator. Each byte adds eight bits and sends eight out, so
    // three are pending again after every round; older bits fall off the top of the unsigned
    // value.
    uint32_t acc = 0x7;
    int bits = 3;
    for (uint8_t v : msb) {
      acc = acc << 8 | v;
      bits += 8;
      while (bits >= 8) {
        shifted.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
        bits -= 8;
      }
    }
    // The last three bits go out with five zero bits below them.
    shifted.push_back(static_cast<uint8_t>(acc << (8 - bits)));
  }
  Bytes withPreamble(11, 0xFF);
  kt::Append(withPreamble, Mirror(shifted));
  // Mirroring brings the leading 111 to the low three bits. This is byte 91 of the file, after
  // eleven bytes of 0xFF from 80.
  ASSERT_EQ(0x07, withPreamble[11] & 0x07);
  Bytes f = WinFax(withPreamble);
  ASSERT_EQ(0xFF, f[80]);
  KT_EXPECT_SAME_PIXELS(Loaded(page), kt::LoadRgb(kt::WriteTemp("pre.fxs", f)));
  ImgFreePage(&page);
}

TEST(FaxFileRead, LongPageStopsAtTheLineTable) {
  KT_REQUIRE_TOOL("pnmtotiff");
  PageBitmap page = kt::MakeOneBitPage(1728, 8100, [](uint32_t x, uint32_t y) { return (x + y) % 97 < 3; });
  PageBitmap got{};
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("long.001", FaxIt(FaxData(page))), got));
  EXPECT_EQ(8000u, got.Height);
  kt::Rgb want = kt::PageToRgb(page);
  // The page is over 1200 lines, so nothing is doubled, and the result must equal its first 8000
  // lines. The load still reports success.
  want.height = got.Height;
  want.px.resize(size_t{want.width} * want.height * 3);
  KT_EXPECT_SAME_PIXELS(want, kt::PageToRgb(got));
  ImgFreePage(&got);
  ImgFreePage(&page);
}

TEST(FaxFileRead, BrokenDirectories) {
  Bytes data = {0x00, 0x08, 0x80};
  Bytes pastEnd = BitFax({data});
  // Byte 24 is the data offset of page 1; the whole file is only 39 bytes long.
  Put32(pastEnd, 24, 100000);
  Bytes backwards = Ql2({data, data});
  // Byte 36 is the second offset, which ends page 1. That page starts at 44, so its end now lies
  // before its start.
  Put32(backwards, 36, 10);
  Bytes shortTable = Ql2({data});
  // Only half of the first offset is left, while the count claims five pages.
  shortTable.resize(34);
  shortTable[8] = 5;
  // With 6 bytes taken off the end, the data would stop at 76, before its start at 80.
  Bytes tinyWinFax(82, 0);
  tinyWinFax[81] = 0x28;
  for (const auto& [name, file] : std::vector<std::pair<std::string, Bytes>>{
           {"past.bfx", pastEnd}, {"back.qfx", backwards}, {"short.qfx", shortTable}, {"tiny.fxs", tinyWinFax}}) {
    PageBitmap page{};
    EXPECT_EQ(IMG_BAD_HEADER, kt::Load(kt::WriteTemp(name, file), page)) << name;
  }
}

// Leaves the file in place under its temporary name, which DenseDataReadsBackAndDecodesInLibtiff
// relies on to load it again.
Bytes SaveAs(PageBitmap& page, int32_t type, const std::string& name) {
  std::string path = kt::TempPath(name);
  EXPECT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, type));
  return kt::ReadBytes(path);
}

struct Container {
  int32_t type;
  const char* name;
  // Bytes before the fax data in a one-page file as the library writes it. For BitFax that is 32,
  // not the 36 that BitFax() above produces; the offset field at 24 tells a reader which it is.
  size_t header;
};
constexpr Container kContainers[] = {
    {FT_BITFAX, "w.bfx", 32}, {FT_FAXIT, "w.001", 8}, {FT_QL2, "w.qfx", 40}, {FT_WINFAX, "w.fxs", 80}};

TEST(FaxFileWrite, HeadersAndFirstBytes) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 300, 4);
  for (const Container& k : kContainers) {
    Bytes b = SaveAs(page, k.type, k.name);
    ASSERT_GT(b.size(), k.header + 3);
    // EOL, white 1728 and white 0 of the blank first line, mirrored.
    EXPECT_EQ((Bytes{0x00, 0x28, 0x9B}), Bytes(b.begin() + k.header, b.begin() + k.header + 3)) << k.name;
  }
  Bytes bfx = SaveAs(page, FT_BITFAX, "h.bfx");
  Bytes head = {'B', 'I', 'T', ' ', ' ', 'F', 'A', 'X', 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 0x06, 0, 0};
  // The length at 20 to 23 depends on the data and is left out here; the dense page test checks
  // it.
  EXPECT_EQ(head, Bytes(bfx.begin(), bfx.begin() + 20));
  EXPECT_EQ((Bytes{32, 0, 0, 0, 0x49, 0x49, 0x2A, 0x00}), Bytes(bfx.begin() + 24, bfx.begin() + 32));
  Bytes faxit = SaveAs(page, FT_FAXIT, "h.001");
  EXPECT_EQ((Bytes{0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x6C, 0x08}), Bytes(faxit.begin(), faxit.begin() + 8));
  Bytes ql2 = SaveAs(page, FT_QL2, "h.qfx");
  Bytes qhead(32, 0);
  // Nine bytes: the eight characters and the low byte of the page count, without the literal's
  // terminating zero.
  std::memcpy(qhead.data(), "QLIIFAX \x01", 9);
  EXPECT_EQ(qhead, Bytes(ql2.begin(), ql2.begin() + 32));
  // The first offset is 40, the second 0x00020000 = 131072: a fixed end mark that does not follow
  // the size of the data.
  EXPECT_EQ((Bytes{0x28, 0, 0, 0, 0, 0, 0x02, 0}), Bytes(ql2.begin() + 32, ql2.begin() + 40));
  Bytes fxs = SaveAs(page, FT_WINFAX, "h.fxs");
  Bytes whead(80, 0);
  std::memcpy(whead.data(), "WINFAX", 6);
  EXPECT_EQ(whead, Bytes(fxs.begin(), fxs.begin() + 80));
  ImgFreePage(&page);
}

TEST(FaxFileWrite, OneWhiteLineAsWinFax) {
  PageBitmap page = kt::MakeOneBitPage(1728, 1, [](uint32_t, uint32_t) { return false; });
  Bytes b = SaveAs(page, FT_WINFAX, "line.fxs");
  // EOL, make-up 1728, terminating 0, six EOLs: 101 bits, zero-padded.
  Bytes bits(13, 0);
  int n = 0;
  // Writes a code of len bits, highest bit first; bit n of the stream lands in byte n / 8 under
  // the mask 0x80 >> (n % 8).
  auto put = [&](uint32_t v, int len) {
    for (int i = len - 1; i >= 0; --i, ++n)
      if ((v >> i) & 1) bits[n / 8] |= static_cast<uint8_t>(0x80 >> (n % 8));
  };
  put(1, 12);
  put(0b010011011, 9);
  put(0b00110101, 8);
  for (int i = 0; i < 6; ++i) put(1, 12);
  ASSERT_EQ(101, n);
  // Comparing up to the end of the file also proves that the writer adds nothing after the data,
  // unlike WinFax() above with its 6 bytes.
  EXPECT_EQ(Mirror(bits), Bytes(b.begin() + 80, b.end()));
  ImgFreePage(&page);
}

TEST(FaxFileWrite, DenseDataReadsBackAndDecodesInLibtiff) {
  // Dithered: well over 64 KB and over the 131072 bytes QL2 allows for page 1.
  KT_REQUIRE_TOOL("fax2tiff");
  PageBitmap page = kt::MakeFaxLikePage(1728, 2200, 6, true);
  kt::Rgb want = kt::PageToRgb(page);
  Bytes firstData;
  for (const Container& k : kContainers) {
    Bytes b = SaveAs(page, k.type, k.name);
    // The file has to reach beyond the QL2 end mark, so that reading it back shows the whole page
    // is loaded in spite of that mark.
    ASSERT_GT(b.size(), 131072u + 40) << k.name;
    if (k.type == FT_BITFAX) {
      // The top byte is widened to unsigned before the shift, as a set high bit would not fit a
      // signed int.
      uint32_t length = b[20] | b[21] << 8 | b[22] << 16 | uint32_t{b[23]} << 24;
      EXPECT_EQ(b.size() - 32, length);
    }
    if (k.type == FT_QL2) {
      EXPECT_EQ((Bytes{0x28, 0, 0, 0, 0, 0, 0x02, 0}), Bytes(b.begin() + 32, b.begin() + 40));
    }
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(kt::TempPath(k.name))) << k.name;
    Bytes data(b.begin() + static_cast<ptrdiff_t>(k.header), b.end());
    // Only the first container's data goes through fax2tiff. The others must hold the same bytes,
    // so its result covers them too.
    if (!firstData.empty()) {
      EXPECT_TRUE(data == firstData) << k.name << ": the data differs between containers";
      continue;
    }
    firstData = data;
    // fax2tiff reads one-dimensional data least significant bit first by
    // default; it counts the EOLs of the return to control as blank rows.
    std::string raw = kt::TempPath("data.g3"), tif = kt::TempPath("data.tif");
    kt::WriteBytes(raw, data);
    ASSERT_EQ(0, kt::Run("fax2tiff -o " + kt::Q(tif) + " " + kt::Q(raw) + " 2>/dev/null")) << k.name;
    kt::Rgb peer = kt::MagickDecode(tif);
    // The blank rows from the return to control come after the page, so the surplus is cut from
    // the end before comparing.
    ASSERT_GE(peer.height, 2200u);
    peer.height = 2200;
    peer.px.resize(size_t{1728} * 2200 * 3);
    KT_EXPECT_SAME_PIXELS(want, peer);
  }
  ImgFreePage(&page);
}

TEST(FaxFileWrite, FullDiskRemovesTheFile) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 2200, 6, true);
  for (const Container& k : kContainers) {
    std::string path = kt::TempPath(std::string("full-") + k.name);
    // The limit is below the 131112 bytes that the dense page test demands of this same page, so
    // each save is cut off partway.
    img::testing::FailWritesAfter(100000);
    EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(path.c_str(), &page, k.type)) << k.name;
    // Lifts the limit before anything else is written, including the next container's save.
    img::testing::FailWritesAfter(-1);
    EXPECT_NE(0, access(path.c_str(), F_OK)) << k.name;
  }
  ImgFreePage(&page);
}

}  // namespace

namespace {

// Truncations and byte changes of small containers load or fail with a code.
TEST(FaxFileRead, MutationsEndCleanly) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 30, 12);
  std::vector<Bytes> files;
  for (const Container& k : kContainers) files.push_back(SaveAs(page, k.type, k.name));
  ImgFreePage(&page);
  // The fixed seed gives the same mutants on every run.
  kt::Lcg rng(77);
  std::string path = kt::TempPath("mutant");
  for (int i = 0; i < 400; ++i) {
    Bytes f = files[i % files.size()];
    // Four files and every fifth round share no common factor, so each container is truncated 20
    // times in 400 rounds.
    if (i % 5 == 0) {
      // The remainder is below the old size, so the file always gets shorter and may become empty.
      f.resize(rng.Next() % f.size());
    } else {
      for (int k = 0; k < 1 + i % 4; ++k) {
        // Odd rounds change only the first 64 bytes, even rounds any byte of the file.
        size_t at = (rng.Next() >> 8) % std::min<size_t>(f.size(), i % 2 ? 64 : f.size());
        f[at] = static_cast<uint8_t>(rng.Next() >> 24);
      }
    }
    kt::WriteBytes(path, f);
    PageBitmap got{};
    ImgResult r = kt::Load(path, got);
    // Success is zero and errors are negative; the two bounds reject any value outside the range
    // of result codes.
    EXPECT_LE(r, 0);
    EXPECT_GE(r, IMG_NO_RESOLUTION);
    if (r == IMG_OK) ImgFreePage(&got);
  }
}

}  // namespace
