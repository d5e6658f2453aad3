// Format detection over hand-made headers: every probe, the tie-breaks, the
// refusals and the bounded page walks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a test file byte by byte. The setters return the object, so one header chains into a
// single expression, and a write past the end grows the buffer with zeros, so fields can be set in
// any order. The default 2080 bytes leave room for a signature at offset 2048.
struct File {
  Bytes b;
  explicit File(size_t size = 2080) : b(size, 0) {}
  // Copies the characters without a terminating zero. A literal with an embedded zero byte would
  // be cut there on its way into std::string, so zero bytes have to be set with u8.
  File& at(size_t off, const std::string& s) {
    Grow(off + s.size());
    std::memcpy(b.data() + off, s.data(), s.size());
    return *this;
  }
  File& u8(size_t off, uint8_t v) {
    Grow(off + 1);
    b[off] = v;
    return *this;
  }
  // Keeps only the low 16 bits of the value; le32 masks and shifts so that each half passes
  // through here whole.
  File& le16(size_t off, uint32_t v) { return u8(off, uint8_t(v)).u8(off + 1, uint8_t(v >> 8)); }
  File& le32(size_t off, uint32_t v) { return le16(off, v & 0xFFFF).le16(off + 2, v >> 16); }
  File& be16(size_t off, uint32_t v) { return u8(off, uint8_t(v >> 8)).u8(off + 1, uint8_t(v)); }
  File& be32(size_t off, uint32_t v) { return be16(off, v >> 16).be16(off + 2, v & 0xFFFF); }
  // Never shrinks, so a call with a smaller size leaves the bytes already written alone.
  void Grow(size_t n) {
    if (b.size() < n) b.resize(n, 0);
  }
};

// On success `info` may carry a page table, which whoever holds the result releases with
// ImgFreePageTable.
struct Result {
  ImgResult code;
  FileInfo info;
};

// Goes through a real file, since ImgQueryFile takes a path. Callers that keep the default name
// share one temporary path, so the file holds the bytes of the latest query only.
Result Query(const Bytes& bytes, const std::string& name = "f.bin") {
  std::string path = kt::TempPath(name);
  kt::WriteBytes(path, bytes);
  Result r{};
  std::strcpy(r.info.FileName, path.c_str());
  r.info.FileType = 77;  // must survive a failed query
  r.code = ImgQueryFile(&r.info);
  return r;
}

// A little-endian TIFF with one directory per entry of `ifds`.
struct TiffDir {
  uint32_t width, height, compression;
  uint32_t next;  // 0: end
};

// Lays the file out as header (0-7), entry count (8), entries of 12 bytes from 10, next-directory
// offset, then two rationals. The directory sits at offset 8, so passing 8 as `nextIfd` makes the
// chain point at itself.
Bytes LittleTiff(uint32_t width, uint32_t height, uint32_t compression, uint32_t nextIfd, bool withResUnit) {
  File f(0);
  f.at(0, "II").le16(2, 42).le32(4, 8);
  // Must match the number of entry() calls below: the position of the rationals is derived from
  // it.
  uint16_t n = withResUnit ? 6 : 5;
  f.le16(8, n);
  size_t e = 10;
  // Advances `e` by one entry, so after the last call it stands on the next-directory offset. In
  // little-endian order a 16-bit value written as 32 bits still lands in the first two bytes of
  // the value field.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    f.le16(e, tag).le16(e + 2, type).le32(e + 4, count).le32(e + 8, value);
    e += 12;
  };
  // Skips the entries and the 4-byte next-directory offset: 10 + 60 + 4 = 74 with five entries, 86
  // with six.
  size_t rational = 10 + 12 * n + 4;
  entry(256, 3, 1, width);
  entry(257, 4, 1, height);
  entry(259, 3, 1, compression);
  entry(282, 5, 1, static_cast<uint32_t>(rational));
  entry(283, 5, 1, static_cast<uint32_t>(rational + 8));
  // Unit 3 is the centimetre, so the rationals below are then dots per centimetre.
  if (withResUnit) entry(296, 3, 1, 3);
  f.le32(e, nextIfd);
  // X is 80/1 and Y is 161/2 = 80.5, a resolution that is no whole number.
  f.le32(rational, 80).le32(rational + 4, 1).le32(rational + 8, 161).le32(rational + 12, 2);
  f.Grow(200);
  return f.b;
}

TEST(Detect, EachProbeRecognisesItsHeader) {
  struct Case {
    const char* what;
    Bytes bytes;
    int32_t type, pages;
    uint32_t width, height, bpp;
  };
  // The expected values pin how fields are read. The first BMP stores a width of 65836 and must
  // report 300, its low 16 bits, while OS/2 2.0 keeps 70000. PCX sizes are last minus first plus
  // one: 99 gives 100, and the window from 2 to 1 gives 0 without a refusal. PCX depth is bits
  // times planes, 8 x 3 = 24. Fax headers report 0 x 0.
  std::vector<Case> cases = {
      {"Windows BMP", File().at(0, "BM").le32(14, 40).le32(18, 0x10000 + 300).le32(22, 200).u8(28, 8).b, 18, 1, 300,
       200, 8},
      {"Windows BMP, header size 296", File().at(0, "BM").le32(14, 296).le16(18, 5).le16(22, 6).u8(28, 24).b, 18, 1,
       5, 6, 24},
      {"OS/2 1.x BMP", File().at(0, "BM").le32(14, 12).le16(18, 9).le16(20, 7).u8(24, 4).b, 6, 1, 9, 7, 4},
      {"OS/2 2.0 BMP", File().at(0, "BM").le32(14, 64).le32(18, 70000).le32(22, 3).u8(28, 1).b, 7, 1, 70000, 3, 1},
      {"PCX v5, 8 bits x 3 planes", File().u8(0, 0x0A).u8(1, 5).u8(2, 1).u8(3, 8).le16(8, 99).le16(10, 49).u8(65, 3).b,
       8, 1, 100, 50, 24},
      {"PCX window in 16 bits", File().u8(0, 0x0A).u8(1, 0).u8(2, 1).u8(3, 1).le16(4, 2).le16(8, 1).le16(10, 0).u8(65, 1).b,
       8, 1, 0, 1, 1},
      {"PCX with rows stored as they are", File().u8(0, 0x0A).u8(1, 5).u8(2, 0).u8(3, 8).le16(8, 6).le16(10, 2).u8(65, 1).b,
       8, 1, 7, 3, 8},
      {"Targa with a 10-byte ID and a colour map (0A 01 01 is no PCX version)",
       File().u8(0, 10).u8(1, 1).u8(2, 1).le16(5, 16).u8(7, 24).le16(12, 17).le16(14, 4).u8(16, 8).b, 10, 1, 17, 4, 8},
      {"BitFax", File().at(0, "BIT  FAX").le16(9, 3).b, 0, 3, 0, 0, 1},
      {"WinFax by bytes 80-81", File().u8(80, 0x00).u8(81, 0x28).b, 19, 1, 0, 0, 1},
      {"FaxIt", File().u8(0, 0).u8(1, 0x40).u8(7, 8).u8(8, 0).b, 2, 1, 0, 0, 1},
      {"WinFax by signature", File().at(0, "WINFAX").b, 19, 1, 0, 0, 1},
      {"QL2", File().at(0, "QLIIFA").le16(8, 4).b, 9, 4, 0, 0, 1},
      {"GIF", File().at(0, "GIF89a").le16(6, 640).le16(8, 480).b, 3, 1, 640, 480, 2},
      {"Targa 24-bit", File().u8(2, 2).le16(12, 20).le16(14, 10).u8(16, 24).b, 10, 1, 20, 10, 24},
      {"Targa RLE colour-mapped", File().u8(1, 1).u8(2, 9).le16(12, 4).le16(14, 4).u8(16, 8).b, 11, 1, 4, 4, 8},
      {"Targa grey reads as 1 bit", File().u8(2, 3).le16(12, 8).le16(14, 2).u8(16, 8).b, 10, 1, 8, 2, 1},
      {"Targa 1-bit grey", File().u8(2, 3).le16(12, 9).le16(14, 2).u8(16, 1).b, 10, 1, 9, 2, 1},
      {"Photo CD image pack", File().at(2048, "PCD_IPI").b, 22, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Result r = Query(c.bytes);
    ASSERT_EQ(r.code, IMG_OK) << c.what;
    EXPECT_EQ(r.info.FileType, c.type) << c.what;
    EXPECT_EQ(r.info.PageCount, c.pages) << c.what;
    EXPECT_EQ(r.info.CurrentPage, 1) << c.what;
    EXPECT_EQ(r.info.FileSize, c.bytes.size()) << c.what;
    ImgFreePageTable(&r.info);
  }
}

TEST(Detect, GeometryReachesTheReaderThroughTheLoad) {
  // Detection's geometry is what a reader without a page table relies on: a
  // tiny 1-bit Windows bitmap loads with detection's width and height.
  File f(0);
  // Pixel data starts at 62: 14 bytes of file header, 40 of info header and two 4-byte palette
  // entries, black at 54 and white at 58.
  f.at(0, "BM").le32(10, 62).le32(14, 40).le32(18, 3).le32(22, 2).le16(26, 1).u8(28, 1);
  f.le32(54, 0).le32(58, 0xFFFFFF);
  // Each row of 3 pixels is padded to 4 bytes, so the second begins at 66. These writes must come
  // before the next line, which replaces the first byte of each row; the other way round they
  // would put 0xFF back.
  f.le32(62, 0x000000FF).le32(66, 0x000000FF);  // two rows: black pixels, white padding
  f.u8(62, 0x1F).u8(66, 0xBF);
  std::string path = kt::TempPath("tiny.bmp");
  kt::WriteBytes(path, f.b);
  PageBitmap page{};
  ASSERT_EQ(kt::Load(path, page), IMG_OK);
  EXPECT_EQ(page.Width, 3u);
  EXPECT_EQ(page.Height, 2u);
  // Coordinates are x then y, with row 0 at the top, so the row stored last in the file is read as
  // y = 0.
  kt::Rgb rgb = kt::PageToRgb(page);
  // bottom row first in the file: row 1 = 0x1F (black black black), row 0 = 0xBF (white black white)
  EXPECT_EQ(rgb.at(0, 1)[0], 0);
  EXPECT_EQ(rgb.at(0, 0)[0], 255);
  EXPECT_EQ(rgb.at(1, 0)[0], 0);
  ImgFreePage(&page);
}

TEST(Detect, RefusalsAndRejections) {
  struct Case {
    const char* what;
    Bytes bytes;
    ImgResult code;
  };
  // In the page segment cases the length does not count the leading 0x5A: 8 puts the next field at
  // 9, and 2070 puts it at 2071, where a 9-byte head ends exactly at 2080. In the IOCA cases there
  // is no such byte, and a length of 8 leads to offset 8.
  std::vector<Case> cases = {
      {"empty file", Bytes{}, IMG_UNKNOWN_FORMAT},
      {"zeros", Bytes(3000, 0), IMG_UNKNOWN_FORMAT},
      {"BMP with an unknown header size", File().at(0, "BM").le32(14, 16).b, IMG_UNKNOWN_FORMAT},
      {"PCX version 6", File().u8(0, 0x0A).u8(1, 6).u8(2, 1).b, IMG_UNKNOWN_FORMAT},
      {"TIFF with JPEG compression", LittleTiff(10, 10, 7, 0, false), IMG_UNSUPPORTED_COMPRESSION},
      {"BigTIFF (version 43) over a classic directory",
       [] {
         // Compression 1 is otherwise accepted, so the version number alone must bring the
         // refusal.
         Bytes b = LittleTiff(10, 10, 1, 0, false);
         b[2] = 43;
         return b;
       }(),
       IMG_UNSUPPORTED_COMPRESSION},
      {"Targa depth 15", File().u8(2, 2).u8(16, 15).b, IMG_UNSUPPORTED_COMPRESSION},
      {"Targa 1-bit run-length grey", File().u8(2, 11).u8(16, 1).b, IMG_UNSUPPORTED_COMPRESSION},
      {"Targa with an origin", File().u8(2, 2).u8(16, 24).le16(10, 5).b, IMG_UNSUPPORTED_COMPRESSION},
      {"page segment without an image input descriptor",
       File().u8(0, 0x5A).be16(1, 8).u8(3, 0xD3).u8(4, 0xA8).u8(5, 0xA8).u8(9, 0x5A).be16(10, 8).b, IMG_BAD_HEADER},
      {"page segment whose last field head ends the sample, extension flagged",
       File().u8(0, 0x5A).be16(1, 2070).u8(23, 0x5A).u8(2071, 0x5A).u8(2074, 0xD3).u8(2075, 0xA6).u8(2076, 0x7B)
           .u8(2077, 1).b,
       IMG_BAD_HEADER},
      {"IOCA with an unknown compression",
       File().be16(0, 8).u8(2, 0xD3).u8(3, 0xA8).u8(4, 0xA8).be16(8, 16).u8(10, 0xD3).u8(11, 0xEE).u8(12, 0xFB)
           .u8(16, 0x95).u8(17, 2).u8(18, 0x03).u8(19, 0x01).b,
       IMG_UNSUPPORTED_COMPRESSION},
      {"IOCA without an image encoding", File().be16(0, 8).u8(2, 0xD3).be16(8, 8).u8(10, 0xD3).b, IMG_BAD_HEADER},
  };
  // Nothing is freed here, because a refused query has to leave the page table null.
  for (const Case& c : cases) {
    Result r = Query(c.bytes);
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.info.FileType, 77) << c.what << ": a failed query changed the caller's record";
    EXPECT_EQ(r.info.PageTable, nullptr) << c.what;
  }
}

// Names that are no image file. A named pipe nobody writes to must not hold
// the query up: if it waits, a helper opens the pipe for writing after a
// grace period so that the test ends, and the test fails.
TEST(Detect, NamesThatAreNoImageFile) {
  const std::string fifo = kt::TempPath("pipe");
  // A pipe left by an interrupted run would make mkfifo fail.
  unlink(fifo.c_str());
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  struct Case {
    std::string path;
    ImgResult code;
  };
  // A directory counts as not found, whereas /dev/null opens and yields no bytes, so it is refused
  // like an empty file.
  const Case cases[] = {
      {kt::TempPath("does-not-exist"), IMG_NOT_FOUND},
      {"/", IMG_NOT_FOUND},
      {"/dev/null", IMG_UNKNOWN_FORMAT},
      {fifo, IMG_UNKNOWN_FORMAT},
  };
  for (const Case& k : cases) {
    // Shared with the helper thread: the test sets `done`, the helper sets `rescued`, which is
    // read only after the join.
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescue([&] {
      // Waits up to 200 x 50 ms, ten seconds, but wakes often enough that a query which returns at
      // once costs about 50 ms.
      for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (done || k.path != fifo) return;
      rescued = true;
      // Opening for writing releases a reader blocked in its own open, and the close then gives it
      // end of file. With O_NONBLOCK the open fails when nobody is reading, so the helper cannot
      // hang in turn.
      int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    });
    FileInfo info{};
    std::strcpy(info.FileName, k.path.c_str());
    const ImgResult r = ImgQueryFile(&info);
    // Has to precede the join; otherwise the helper would sit out its whole wait and report a
    // rescue for the pipe even after a prompt query.
    done = true;
    rescue.join();
    EXPECT_EQ(r, k.code) << k.path;
    EXPECT_FALSE(rescued) << k.path << ": the query waited for a writer";
    if (r == IMG_OK) ImgFreePageTable(&info);
  }
  unlink(fifo.c_str());
}

TEST(Detect, TieBreaksFollowTheProbeOrder) {
  // "BM" wins over a Targa-looking header; a PCX header over TIFF; an overview
  // signature at byte 0 over an image pack signature at 2048.
  Result bmp = Query(File().at(0, "BM").le32(14, 40).u8(2, 2).u8(16, 24).b);
  EXPECT_EQ(bmp.info.FileType, 18);
  Result ov = Query(File().at(0, "PCD_OPA").u8(11, 3).u8(12, 1).u8(13, 2).u8(14, 3).at(2048, "PCD_IP").b);
  ASSERT_EQ(ov.code, IMG_OK);
  EXPECT_EQ(ov.info.FileType, 23);
  EXPECT_EQ(ov.info.PageCount, 3);
  ASSERT_NE(ov.info.PageTable, nullptr);
  // For this type the table holds one byte per page, not 32-bit offsets: entry 2 is header byte
  // 14.
  EXPECT_EQ(static_cast<uint8_t*>(ov.info.PageTable)[2], 3);
  ImgFreePageTable(&ov.info);
}

TEST(Detect, TiffPagesAndResolutions) {
  Result one = Query(LittleTiff(1728, 2200, 4, 0, true));
  ASSERT_EQ(one.code, IMG_OK);
  EXPECT_EQ(one.info.FileType, 15);
  EXPECT_EQ(one.info.PageCount, 1);
  ImgFreePageTable(&one.info);

  // A second directory offset past the end: one page, the offset still stored.
  Result past = Query(LittleTiff(10, 10, 1, 99999, false));
  ASSERT_EQ(past.code, IMG_OK);
  EXPECT_EQ(past.info.PageCount, 1);
  EXPECT_EQ(static_cast<uint32_t*>(past.info.PageTable)[1], 99999u);
  ImgFreePageTable(&past.info);

  // A directory chain that returns to itself ends the count.
  Result loop = Query(LittleTiff(10, 10, 32773, 8, false));
  ASSERT_EQ(loop.code, IMG_OK);
  EXPECT_EQ(loop.info.FileType, 16);
  EXPECT_EQ(loop.info.PageCount, 1);
  ImgFreePageTable(&loop.info);

  // Big-endian, LONG width, two pages.
  File f(0);
  f.at(0, "MM").be16(2, 42).be32(4, 8);
  // Writes a directory of two entries, 2 + 24 + 4 = 30 bytes, so the one at 8 ends well before
  // 100. In big-endian order a SHORT fills the first half of the value field, hence be16 for the
  // compression but be32 for the width, where 70000 needs a LONG.
  auto ifd = [&](size_t at, uint32_t next) {
    f.be16(at, 2);
    f.be16(at + 2, 256).be16(at + 4, 4).be32(at + 6, 1).be32(at + 10, 70000);
    f.be16(at + 14, 259).be16(at + 16, 3).be32(at + 18, 1).be16(at + 22, 2);
    f.be32(at + 26, next);
  };
  ifd(8, 100);
  ifd(100, 0);
  f.Grow(300);
  Result be = Query(f.b);
  ASSERT_EQ(be.code, IMG_OK);
  EXPECT_EQ(be.info.FileType, 13);
  EXPECT_EQ(be.info.PageCount, 2);
  EXPECT_EQ(static_cast<uint32_t*>(be.info.PageTable)[1], 100u);
  ImgFreePageTable(&be.info);
}

TEST(Detect, MultiPageWalksAreBounded) {
  // Bitmap array: three elements, then a chain that loops back.
  File arr(0);
  // Elements start at 0, 200 and 400, each with the offset of its successor at byte 6; 0 ends the
  // chain.
  for (uint32_t i = 0; i < 3; ++i) arr.at(i * 200, "BA").le32(i * 200 + 6, i < 2 ? (i + 1) * 200 : 0);
  arr.le16(32, 4).le16(34, 5).le16(38, 1);
  arr.Grow(700);
  Result r = Query(arr.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.FileType, 20);
  EXPECT_EQ(r.info.PageCount, 3);
  arr.le32(406, 200);  // the third element points back at the second
  r = Query(arr.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.PageCount, 3);

  // DCX: offsets until 0; the 640 at word 12 leaves the resolution unknown.
  File dcx(0);
  // The first page lies at 2080, directly behind the bytes that the offset list can fill, and its
  // PCX header fields are set relative to that: 2088 is its byte 8, 2145 its byte 65.
  dcx.le32(0, 987654321).le32(4, 2080).le32(8, 2300).le32(12, 0);
  dcx.u8(2080, 0x0A).u8(2081, 5).u8(2082, 1).u8(2083, 1).le16(2088, 1727).le16(2090, 99).le16(2092, 640).u8(2145, 1);
  dcx.Grow(2400);
  r = Query(dcx.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.FileType, 1);
  EXPECT_EQ(r.info.PageCount, 2);
  EXPECT_EQ(static_cast<uint32_t*>(r.info.PageTable)[1], 2300u);
  EXPECT_EQ(static_cast<uint32_t*>(r.info.PageTable)[2], 0u);
  ImgFreePageTable(&r.info);

  // DCX whose offsets fill the whole sample still keeps a terminating 0.
  File full(0);
  full.le32(0, 987654321);
  // Fills bytes 4 to 2079, (2080 - 4) / 4 = 519 offsets, with no closing 0 in the sample. The
  // table therefore needs 520 entries. Equal offsets are each counted as a page.
  for (size_t at = 4; at < 2080; at += 4) full.le32(at, 4000);
  full.Grow(4200);
  r = Query(full.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.PageCount, 519);
  EXPECT_EQ(static_cast<uint32_t*>(r.info.PageTable)[519], 0u);
  ImgFreePageTable(&r.info);

  // IOCA: Begin Page fields are counted through the whole file.
  File ioca(0);
  size_t at = 0;
  // The length includes the field's own head, so adding it gives the start of the next field. Only
  // five head bytes are written; the gap is zero-filled once something later is set, and the body
  // of the very last field stays out of the file.
  auto field = [&](uint8_t b3, uint8_t b4, uint32_t len) {
    ioca.be16(at, len).u8(at + 2, 0xD3).u8(at + 3, b3).u8(at + 4, b4);
    at += len;
  };
  field(0xA8, 0xA8, 8);
  for (int p = 0; p < 3; ++p) {
    field(0xA8, 0xAF, 8);
    // Remembered because field() moves `at` past the descriptor whose bytes are filled in
    // afterwards.
    size_t ipd = at;
    field(0xEE, 0xFB, 16);
    ioca.u8(ipd + 8, 0x95).u8(ipd + 9, 2).u8(ipd + 10, 0x82).u8(ipd + 11, 0x01);
    field(0xEE, 0x00, 3000);  // pushes later pages beyond the sample
  }
  r = Query(ioca.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.FileType, 4);
  EXPECT_EQ(r.info.PageCount, 3);
  // Entries are file offsets of the Begin Page fields: 8 for the opening field plus two pages of
  // 3024 bytes gives 6056 for the third.
  EXPECT_EQ(static_cast<uint32_t*>(r.info.PageTable)[2], 8u + 2 * (8 + 16 + 3000) + 0);
  ImgFreePageTable(&r.info);
}

TEST(Detect, PageSegmentAndFlic) {
  File ps(0);
  ps.u8(0, 0x5A).be16(1, 10).u8(3, 0xD3).u8(4, 0xA8).u8(5, 0x5F);  // Begin Page Segment
  // The first field's length of 10 leads to offset 11. The size values follow 18 bytes into this
  // field's data, behind its 9-byte head, at 38 and 40.
  ps.u8(11, 0x5A).be16(12, 40).u8(14, 0xD3).u8(15, 0xA6).u8(16, 0x7B).be16(11 + 9 + 18, 1728).be16(11 + 9 + 20, 1100);
  ps.Grow(200);
  Result r = Query(ps.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.FileType, 5);

  File flic(0);
  flic.Grow(300);
  flic.le32(0, 300).le16(4, 0xAF12).le16(6, 5);
  r = Query(flic.b);
  ASSERT_EQ(r.code, IMG_OK);
  EXPECT_EQ(r.info.FileType, 24);
  EXPECT_EQ(r.info.PageCount, 5);
  // The first frame follows the 128-byte FLIC header, and the table holds that offset.
  EXPECT_EQ(*static_cast<uint32_t*>(r.info.PageTable), 128u);
  ImgFreePageTable(&r.info);
  flic.le32(0, 301);  // the size field must equal the file size
  EXPECT_EQ(Query(flic.b).code, IMG_UNKNOWN_FORMAT);
}

}  // namespace
