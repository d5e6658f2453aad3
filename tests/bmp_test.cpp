// Bitmap files: peer-written files load pixel-exact, our files load
// pixel-exact in Pillow, and the writers lay out exactly the defined bytes.
#include <cstring>
#include <string>
#include <vector>

#include "core/cursor.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes every fixture with one Pillow run: name -> (mode, size, source).
void MakeWithPillow(const std::string& dir) {
  // The pixels come from formulas in x and y, so a shifted, swapped or mirrored row changes the
  // picture. Sizes such as 37 x 23 leave rows that need padding: 37 pixels of 3 bytes are 111
  // bytes, stored as 112. The PNG is never loaded by the test itself; it is the source that
  // ImageMagick converts.
  std::string py = R"(
import sys
from PIL import Image
d = sys.argv[1]
def photo(w, h):
    im = Image.new('RGB', (w, h))
    im.putdata([((x * 7 + y) % 256, (y * 5) % 256, (x * y) % 256) for y in range(h) for x in range(w)])
    return im
photo(37, 23).save(d + '/rgb24.bmp')
photo(37, 23).quantize(200).save(d + '/p8.bmp')
photo(37, 23).quantize(5).save(d + '/p8few.bmp')
photo(33, 9).quantize(16).save(d + '/p4src.png')
bw = Image.new('1', (53, 17))
bw.putdata([((x // 3 + y) % 2) * 255 for y in range(17) for x in range(53)])
bw.save(d + '/bw.bmp')
)";
  kt::WriteBytes(dir + "/make.py", Bytes(py.begin(), py.end()));
  ASSERT_EQ(0, kt::Run(std::string(kt::kPython) + " " + kt::Q(dir + "/make.py") + " " + kt::Q(dir)));
}

class BmpPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {}
};

TEST(BmpRead, PeerFilesLoadPixelExact) {
  KT_REQUIRE_PILLOW();
  KT_REQUIRE_TOOL("convert");
  std::string d = kt::TempDir();
  MakeWithPillow(d);
  // ImageMagick: 4-bit Windows, OS/2 1.x (12-byte header) at 1, 8 and 24 bits,
  // 8-bit run-length, and a V5 header.
  const char* magick[][2] = {
      {"-colors 16 -type Palette BMP3:", "m4.bmp"},   {"-type TrueColor BMP2:", "os2-24.bmp"},
      {"-type Palette BMP2:", "os2-8.bmp"},            {"-monochrome BMP2:", "os2-1.bmp"},
      {"-type Palette -compress RLE BMP3:", "rle8.bmp"}, {"-type TrueColor BMP:", "v5-24.bmp"},
      {"-monochrome BMP3:", "m1.bmp"},
  };
  // m[0] ends in the format prefix, so the quoted path follows it without a space and the shell
  // joins the two into one argument, such as BMP3: plus the path.
  for (auto& m : magick)
    ASSERT_EQ(0, kt::Run("convert " + kt::Q(d + "/p4src.png") + " " + m[0] + kt::Q(d + "/" + m[1])));
  for (const char* name : {"rgb24.bmp", "p8.bmp", "p8few.bmp", "bw.bmp", "m4.bmp", "os2-24.bmp", "os2-8.bmp",
                           "os2-1.bmp", "rle8.bmp", "v5-24.bmp", "m1.bmp"}) {
    std::string path = d + "/" + name;
    // Pillow is the reference for the ImageMagick files too, so what our loader makes of a file is
    // compared with a decoder that shares no code with it.
    kt::Rgb expect = kt::PillowDecode(path);
    // An empty reference picture would make the pixel comparison below say nothing, so the test
    // stops here first.
    ASSERT_GT(expect.width, 0u) << name;
    KT_EXPECT_SAME_PIXELS(kt::LoadRgb(path), expect) << name;
  }
}

TEST(BmpRead, OneBitShowsTheLighterPaletteEntryAsWhite) {
  // Our files (black first) in each form, and the same file wrapped as the
  // one element of a bitmap array; the palette is then rewritten per case.
  PageBitmap src = kt::MakeOneBitPage(10, 2, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0; });
  // The page as saved is the one reference for all cases; the expected picture of each palette is
  // derived from it below.
  const kt::Rgb saved = kt::PageToRgb(src);
  enum Shows { kAsSaved, kInverted, kAllBlack, kAllWhite };
  struct Palette {
    const char* name;
    uint8_t zero[3], one[3];  // red, green, blue
    Shows shows;
  };
  const Palette palettes[] = {
      {"black, white", {0, 0, 0}, {255, 255, 255}, kAsSaved},
      {"white, black (ImageMagick from grey)", {255, 255, 255}, {0, 0, 0}, kInverted},
      {"dark grey, light grey", {60, 60, 60}, {200, 200, 200}, kAsSaved},
      {"light grey, dark grey", {200, 200, 200}, {60, 60, 60}, kInverted},
      {"red, blue: red is lighter", {255, 0, 0}, {0, 0, 255}, kInverted},
      {"blue, green: green is lighter", {0, 0, 255}, {0, 255, 0}, kAsSaved},
      {"two blacks (GraphicsMagick)", {0, 0, 0}, {0, 0, 0}, kAllBlack},
      {"two whites", {255, 255, 255}, {255, 255, 255}, kAllWhite},
  };
  struct Form {
    const char* name;
    int type;
    bool array;
  };
  const Form forms[] = {{"Windows", FT_WIN_BMP, false},
                        {"OS/2 1.x", FT_OS2_BMP12, false},
                        {"OS/2 2.0", FT_OS2_BMP20, false},
                        {"bitmap array", FT_OS2_BMP12, true}};
  const std::string path = kt::TempPath("pal1.bmp");
  for (const Form& form : forms) {
    ASSERT_EQ(ImgSavePage(path.c_str(), &src, form.type), IMG_OK);
    Bytes f = kt::ReadBytes(path);
    size_t base = 0;
    // The wrapper is a 14-byte array header in front of the complete file. Its bytes 6 to 9, the
    // offset of the next element, stay zero, which ends the chain after this one element.
    if (form.array) {
      Bytes head(14, 0);
      head[0] = 'B', head[1] = 'A';
      kt::SetLe32(head, 2, 40);
      f.insert(f.begin(), head.begin(), head.end());
      // After the insertion the bitmap's own header starts at 14, so its data offset is at 24. Two
      // bytes of it are enough for so small a file: the OS/2 1.x form has its data at 32, which
      // becomes 46.
      kt::SetLe32(f, 14 + 10, (f[24] | f[25] << 8) + 14);  // the data offset counts from the array's start
      base = 14;
    }
    // The size of the info header fits its lowest byte and tells the palette form: 12 means 3-byte
    // entries, a longer header 4-byte ones. The palette follows the header, so it starts at 14 +
    // 40 = 54 in the Windows form and at 14 + 12 = 26 in the OS/2 1.x form.
    const uint32_t header = f[base + 14];
    const size_t entry = header == 12 ? 3 : 4, at = base + 14 + header;
    for (const Palette& pal : palettes) {
      SCOPED_TRACE(std::string(form.name) + ", " + pal.name);
      // File entries are stored blue, green, red while the table above lists red first, hence the
      // index 2 - i. The same buffer is patched for each palette and its pixel bits stay as saved,
      // so a difference in the result can come from the palette alone.
      for (int i = 0; i < 3; ++i) {
        f[at + 2 - i] = pal.zero[i];
        f[at + entry + 2 - i] = pal.one[i];
      }
      kt::WriteBytes(path, f);
      PageBitmap page{};
      ASSERT_EQ(kt::Load(path, page), IMG_OK);
      EXPECT_EQ(page.BitsPerPixel, 1u);
      kt::Rgb want = saved;
      for (uint8_t& v : want.px) {
        // The reference holds only 0 and 255 here, so 255 - v swaps black and white.
        v = pal.shows == kAllBlack ? 0 : pal.shows == kAllWhite ? 255 : pal.shows == kInverted ? 255 - v : v;
      }
      KT_EXPECT_SAME_PIXELS(want, kt::PageToRgb(page));
      ImgFreePage(&page);
    }
  }
  ImgFreePage(&src);
}

TEST(BmpRead, BitmapArrayPagesComeFromTheirElements) {
  // Three elements, each an OS/2 1.x bitmap of a different size and colour.
  Bytes f;
  // One element is 14 bytes of array header, 14 of file header, 12 of info header and 256 palette
  // entries of 3 bytes: 40 + 768 = 808. The pixel data of all three follows the last element, from
  // 2424, in slots of 64 bytes.
  const uint32_t kElem = 40 + 3 * 256, kData = 3 * kElem;
  f.assign(kData + 3 * 64, 0);
  for (uint32_t i = 0; i < 3; ++i) {
    size_t e = i * kElem;
    f[e] = 'B', f[e + 1] = 'A';
    kt::SetLe32(f, e + 2, 40);
    // Offset of the next element from the start of the file: 808, then 1616, then 0 to end the
    // chain.
    kt::SetLe32(f, e + 6, i < 2 ? (i + 1) * kElem : 0);
    f[e + 14] = 'B', f[e + 15] = 'M';
    // The data offset also counts from the start of the file and not from the element: 2424, 2488
    // and 2552.
    kt::SetLe32(f, e + 24, kData + i * 64);
    kt::SetLe32(f, e + 28, 12);
    kt::SetLe16(f, e + 32, 2 + i);
    kt::SetLe16(f, e + 34, 2);
    kt::SetLe16(f, e + 36, 1);
    kt::SetLe16(f, e + 38, 8);
    // The palette starts at e + 40, entry 1 is 3 bytes further, and red is the third byte of an
    // entry.
    f[e + 40 + 3 * 1 + 2] = static_cast<uint8_t>(100 + i);  // index 1: red 100 + i
    // Widths 2, 3 and 4 at 8 bits all pad to rows of 4 bytes, so 8 bytes fill the two rows with
    // index 1.
    for (uint32_t b = 0; b < 8; ++b) f[kData + i * 64 + b] = 1;
  }
  std::string path = kt::TempPath("array.bmp");
  kt::WriteBytes(path, f);
  for (int pageNo = 1; pageNo <= 3; ++pageNo) {
    PageBitmap page{};
    ASSERT_EQ(kt::Load(path, page, pageNo), IMG_OK) << pageNo;
    // Size and colour both identify the element: page 1 is 2 pixels wide with red 100, page 3 is 4
    // wide with red 102. A loader that always took the first element would fail at page 2.
    EXPECT_EQ(page.Width, uint32_t(1 + pageNo));
    kt::Rgb rgb = kt::PageToRgb(page);
    EXPECT_EQ(rgb.at(0, 0)[0], 99 + pageNo);
    ImgFreePage(&page);
  }
  PageBitmap none{};
  // A page number past the end of the chain must be refused instead of giving the last element
  // again.
  EXPECT_EQ(kt::Load(path, none, 4), IMG_BAD_HEADER);
}

// An OS/2 2.0 bitmap with 4-bit run-length data: every escape.
Bytes Os2Rle4(const Bytes& data, uint32_t w, uint32_t h) {
  // File header, 64-byte info header and 16 palette entries of 4 bytes, so the palette starts at
  // 78 and the run-length data at 142.
  Bytes f(14 + 64 + 64, 0);
  f[0] = 'B', f[1] = 'M';
  kt::SetLe32(f, 10, 14 + 64 + 64);
  kt::SetLe32(f, 14, 64);
  kt::SetLe32(f, 18, w);
  kt::SetLe32(f, 22, h);
  f[26] = 1, f[28] = 4;
  kt::SetLe32(f, 30, 2);
  // Entry i is the grey i x 17, which spreads 0 to 15 over 0 to 255 and lets Indices divide the
  // colour back into the index.
  for (int i = 0; i < 16; ++i) f[78 + 4 * i] = f[79 + 4 * i] = f[80 + 4 * i] = static_cast<uint8_t>(i * 17);
  for (uint8_t b : data) f.push_back(b);
  kt::SetLe32(f, 2, static_cast<uint32_t>(f.size()));
  return f;
}

// Turns a loaded page back into one string of hex digits per row, top row first. It relies on the
// palette of Os2Rle4: grey 153 / 17 gives '9'. With another palette the digits would mean nothing.
std::vector<std::string> Indices(const PageBitmap& p) {
  std::vector<std::string> rows;
  kt::Rgb rgb = kt::PageToRgb(p);
  for (uint32_t y = 0; y < p.Height; ++y) {
    std::string r;
    for (uint32_t x = 0; x < p.Width; ++x) r += "0123456789ABCDEF"[rgb.at(x, y)[0] / 17];
    rows.push_back(r);
  }
  return rows;
}

// The data runs bottom row first while the expected rows are listed top first. In the first case
// 3, 0x12 alternates the two halves of the byte to 1, 2, 1 in the bottom row, and 0, 0 moves up
// before 2, 0x34 puts 3, 4. In the delta case F lands at x = 0 and leaves x at 1; the delta adds 2
// and one row, so E lands at x = 3 of the top row. Pixels that no code reaches are index 0.
TEST(BmpRead, Os2Rle4EscapesAndClipping) {
  struct Case {
    const char* what;
    Bytes data;
    std::vector<std::string> rows;  // top row first
  } cases[] = {
      {"runs, end of row, end of picture",
       {3, 0x12, 0, 0, 2, 0x34, 0, 1},
       {"340000", "121000"}},
      {"absolute run with padding", {0, 3, 0x56, 0x70, 0, 0, 0, 4, 0x9A, 0xBC, 0, 1}, {"9ABC00", "567000"}},
      {"delta moves right and up", {1, 0xF0, 0, 2, 2, 1, 1, 0xE0, 0, 1}, {"000E00", "F00000"}},
      {"runs past the row end are clipped", {9, 0x77, 0, 0, 6, 0x88, 0, 1}, {"888888", "777777"}},
      {"rows past the last are dropped", {1, 0x10, 0, 0, 1, 0x20, 0, 0, 1, 0x30, 0, 0, 1, 0x40, 0, 1},
       {"200000", "100000"}},
      {"data ending early keeps what was decoded", {2, 0x55}, {"000000", "550000"}},
  };
  for (const Case& c : cases) {
    std::string path = kt::TempPath("rle4.bmp");
    kt::WriteBytes(path, Os2Rle4(c.data, 6, 2));
    PageBitmap page{};
    ASSERT_EQ(kt::Load(path, page), IMG_OK) << c.what;
    EXPECT_EQ(Indices(page), c.rows) << c.what;
    ImgFreePage(&page);
  }
}

// A Windows bitmap with run-length data: compression 1 (8-bit) or 2 (4-bit),
// palette entry i grey level i (8-bit) or i x 17 (4-bit).
Bytes WindowsRle(uint32_t bpp, const Bytes& data, uint32_t w, uint32_t h) {
  const uint32_t entries = 1u << bpp;
  Bytes f(14 + 40 + 4 * entries, 0);
  f[0] = 'B', f[1] = 'M';
  // Taken before the data is appended, so this size is the data offset: 54 + 64 = 118 for 4 bits,
  // 54 + 1024 = 1078 for 8. The file size at offset 2 has to wait until the data is in.
  kt::SetLe32(f, 10, static_cast<uint32_t>(f.size()));
  kt::SetLe32(f, 14, 40);
  kt::SetLe32(f, 18, w);
  kt::SetLe32(f, 22, h);
  f[26] = 1, f[28] = static_cast<uint8_t>(bpp);
  kt::SetLe32(f, 30, bpp == 8 ? 1 : 2);
  kt::SetLe32(f, 46, entries);
  for (uint32_t i = 0; i < entries; ++i)
    f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<uint8_t>(bpp == 8 ? i : i * 17);
  f.insert(f.end(), data.begin(), data.end());
  kt::SetLe32(f, 2, static_cast<uint32_t>(f.size()));
  return f;
}

TEST(BmpRead, LongRunLengthStreamsLoadAsAPixelWalkDoes) {
  // Random codes (short runs as photos have, long ones, absolute runs from
  // odd and even pixels, deltas, runs past the row end, rows past the last)
  // over more than the 64 KB read at a time, whole and cut anywhere, against
  // a decoder that puts one pixel at a time.
  struct Case {
    const char* what;
    uint32_t bpp, width, height;
  };
  const Case cases[] = {
      {"8-bit", 8, 700, 300},
      {"8-bit, narrow rows", 8, 9, 1000},
      {"4-bit", 4, 701, 300},
      {"4-bit, narrow rows", 4, 6, 1000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const bool four = k.bpp == 4;
    // The seed depends on the case alone, so a failing stream is the same in every run.
    kt::Lcg rng(k.width * k.bpp);
    auto pick = [&](uint32_t n) { return (rng.Next() >> 8) % n; };
    Bytes data;
    // Only end-of-row codes are counted, and two more than the height are written. Deltas also
    // move up now and then, so the picture is full before the stream ends and the codes after that
    // must be dropped.
    for (uint32_t rows = 0; rows < k.height + 2;) {
      // Of 40 forms, 24 are runs, 10 absolute runs, 5 deltas and 1 an end of row, so a row gets
      // about 39 other codes on average. That overruns the narrow pages in nearly every row.
      const uint32_t form = pick(40);
      if (form < 24) {  // a run, mostly short
        data.push_back(static_cast<uint8_t>(form < 20 ? 1 + pick(6) : 1 + pick(255)));
        data.push_back(static_cast<uint8_t>(pick(256)));
      } else if (form < 34) {  // an absolute run, padded to an even count of bytes
        // The count starts at 3 because 0, 1 and 2 after a zero byte are the escapes for end of
        // row, end of picture and delta; 3 + 252 = 255 is the most a byte holds.
        const uint32_t n = form < 31 ? 3 + pick(14) : 3 + pick(253);
        // Two pixels share a byte at 4 bits: 5 pixels take 3 bytes, and the loop below adds a
        // fourth to make the count even.
        const uint32_t bytes = four ? (n + 1) / 2 : n;
        data.insert(data.end(), {0, static_cast<uint8_t>(n)});
        for (uint32_t i = 0; i < bytes + (bytes & 1); ++i) data.push_back(static_cast<uint8_t>(pick(256)));
      } else if (form < 39) {
        data.insert(data.end(), {0, 2, static_cast<uint8_t>(pick(9)), static_cast<uint8_t>(pick(40) == 0)});
      } else {
        data.insert(data.end(), {0, 0});
        ++rows;
      }
    }
    data.insert(data.end(), {0, 1});
    // Makes sure that the stream crosses the 65536-byte boundary; a shorter one would leave the
    // refill of the read buffer untested.
    ASSERT_GT(data.size(), 70000u);

    // The reference decoder: it keeps a position x, y with y counted from the bottom, and returns
    // the palette indices as rows with the top row first. It favours plainness over speed, since
    // the loader is judged by it.
    auto walk = [&](const Bytes& d) {
      std::vector<std::string> rows(k.height, std::string(k.width, '\0'));
      uint32_t x = 0, y = 0;
      // x advances even when the pixel is clipped, so a later delta in the same row counts from
      // the true end of the run and not from the row's edge.
      auto put = [&](uint32_t v) {
        if (x < k.width && y < k.height) rows[k.height - 1 - y][x] = static_cast<char>(v);
        ++x;
      };
      // A code needs two bytes; a single byte left at the end is ignored.
      for (size_t i = 0; i + 1 < d.size();) {
        const uint32_t count = d[i], value = d[i + 1];
        i += 2;
        if (count) {
          for (uint32_t n = 0; n < count; ++n) put(!four ? value : n & 1 ? value & 15 : value >> 4);
        } else if (value == 0) {
          x = 0;
          if (++y >= k.height) break;
        } else if (value == 1) {
          break;
        } else if (value == 2) {
          if (i + 2 > d.size()) break;
          x += d[i];
          y += d[i + 1];
          i += 2;
          if (y >= k.height) break;
        } else {
          const uint32_t bytes = four ? (value + 1) / 2 : value;
          // An absolute run cut short by the end of the data still keeps the pixels of the bytes
          // that are there.
          for (uint32_t b = 0; b < bytes && i < d.size(); ++b, ++i) {
            if (!four) {
              put(d[i]);
            } else {
              put(d[i] >> 4);
              // With an odd count the low half of the last byte is no pixel: for 3 pixels the
              // second byte has b = 1, and 2 x 1 + 1 is not below 3.
              if (2 * b + 1 < value) put(d[i] & 15);
            }
          }
          i += bytes & 1;
        }
      }
      return rows;
    };
    // Loads the same codes through a real file and maps the greys back to indices, in the form
    // that walk returns. EXPECT is used because a fatal assertion cannot return from a lambda with
    // a result.
    auto ours = [&](const Bytes& d) {
      PageBitmap page{};
      std::vector<std::string> rows;
      EXPECT_EQ(IMG_OK, kt::Load(kt::WriteTemp("rle.bmp", WindowsRle(k.bpp, d, k.width, k.height)), page));
      // Without a picture the empty result differs from walk's rows, so the comparison fails
      // cleanly instead of reading a missing page.
      if (!page.Bits) return rows;
      kt::Rgb rgb = kt::PageToRgb(page);
      for (uint32_t y = 0; y < k.height; ++y) {
        std::string r;
        for (uint32_t x = 0; x < k.width; ++x) r += static_cast<char>(rgb.at(x, y)[0] / (four ? 17 : 1));
        rows.push_back(r);
      }
      ImgFreePage(&page);
      return rows;
    };
    ASSERT_EQ(ours(data), walk(data)) << "whole";
    // Cuts of 1 and 3 bytes leave half a code at the end; the larger ones fall wherever the random
    // codes happen to be. Both decoders must keep what came before the cut.
    for (size_t cut : {size_t{1}, size_t{3}, data.size() / 3, data.size() / 2 + 1, data.size() - 3})
      ASSERT_EQ(ours(Bytes(data.begin(), data.begin() + static_cast<long>(cut))),
                walk(Bytes(data.begin(), data.begin() + static_cast<long>(cut))))
          << "cut at " << cut;
  }
}

TEST(BmpRead, BrokenFilesEndWithTheirCode) {
  std::string d = kt::TempDir();
  PageBitmap page = kt::MakeRgbPage(40, 30, [](uint32_t x, uint32_t y) { return x * y; });
  std::string good = d + "/good.bmp";
  ASSERT_EQ(ImgSavePage(good.c_str(), &page, FT_WIN_BMP), IMG_OK);
  ImgFreePage(&page);
  Bytes bytes = kt::ReadBytes(good);

  struct Case {
    const char* what;
    Bytes data;
    ImgResult code;
  };
  // Rows of this page are 40 x 3 = 120 bytes, so 500 bytes are four rows and a part of the fifth.
  // Unlike run-length data that ends early, uncompressed data that ends early is an error.
  Bytes truncated(bytes.begin(), bytes.begin() + 54 + 500);
  Bytes depth2 = bytes;
  depth2[28] = 2;
  Bytes depth106 = Os2Rle4({0, 1}, 4, 4);
  depth106[28] = 106;  // a shift of 106 must never size the palette
  Bytes os2Rle8 = Os2Rle4({0, 1}, 4, 4);
  os2Rle8[30] = 1;
  Bytes winRle = bytes;
  winRle[30] = 1;  // RLE8 on a 24-bit page
  Bytes zeroWidth = bytes;
  // A width of 40 has its upper bytes zero already, so clearing the two low ones makes the whole
  // 32-bit field zero.
  zeroWidth[18] = zeroWidth[19] = 0;
  Case cases[] = {
      {"truncated pixel data", truncated, IMG_BAD_DATA},
      {"2 bits per pixel", depth2, IMG_UNSUPPORTED_DEPTH},
      {"106 bits per pixel", depth106, IMG_UNSUPPORTED_DEPTH},
      {"OS/2 2.0 with compression 1", os2Rle8, IMG_UNSUPPORTED_COMPRESSION},
      {"Windows run-length on 24 bits", winRle, IMG_UNSUPPORTED_COMPRESSION},
      {"zero width", zeroWidth, IMG_BAD_HEADER},
  };
  for (const Case& c : cases) {
    std::string path = d + "/bad.bmp";
    kt::WriteBytes(path, c.data);
    PageBitmap out{};
    out.PaletteHandle = 1234;
    EXPECT_EQ(kt::Load(path, out), c.code) << c.what;
  }
}

// Windows sizes are 32-bit: a 4-bit page 70000 wide and an 8-bit page 70000
// tall load whole (cut to 16 bits they gave 4464 pixels and wrong rows), in
// both row orders; a width whose rows pass the row limit is refused.
TEST(BmpRead, SizesBeyondSixteenBits) {
  std::vector<uint8_t> pal(768);
  // The first byte of entry i is 21 x i modulo 256. As 21 is odd, all 256 entries differ, and a
  // wrong index shows as a wrong colour.
  for (size_t i = 0; i < pal.size(); ++i) pal[i] = static_cast<uint8_t>(i * 7);
  PageBitmap wide = kt::MakeIndexedPage(70000, 2, 4, pal, [](uint32_t x, uint32_t y) { return (x / 3 + y) % 16; });
  PageBitmap tall = kt::MakeIndexedPage(3, 70000, 8, pal, [](uint32_t x, uint32_t y) { return (x + y / 5) % 256; });
  for (PageBitmap* p : {&wide, &tall}) {
    std::string path = kt::TempPath("big.bmp");
    ASSERT_EQ(IMG_OK, ImgSavePage(path.c_str(), p, FT_WIN_BMP));
    const kt::Rgb want = kt::PageToRgb(*p);
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(path));
    // The same rows top row first under a negative height.
    Bytes b = kt::ReadBytes(path);
    // Both values are needed to move whole rows, padding included: the 4-bit page has rows of
    // 35000 bytes, the 3-pixel page rows of 4.
    const uint32_t offset = img::Le32(&b[10]), stride = img::RowStrideFor(p->Width, p->BitsPerPixel);
    Bytes flipped = b;
    for (uint32_t y = 0; y < p->Height; ++y)
      std::memcpy(&flipped[offset + size_t{y} * stride], &b[offset + size_t{p->Height - 1 - y} * stride], stride);
    // The height is stored as a two's complement number, so 2 becomes 0xFFFFFFFE.
    kt::SetLe32(flipped, 22, static_cast<uint32_t>(-static_cast<int32_t>(p->Height)));
    KT_EXPECT_SAME_PIXELS(want, kt::LoadRgb(kt::WriteTemp("top.bmp", flipped)));
    ImgFreePage(p);
  }
  Bytes head = kt::Cat({'B', 'M'}, Bytes(52, 0));
  kt::SetLe32(head, 10, 54 + 1024);
  kt::SetLe32(head, 14, 40);
  kt::SetLe32(head, 18, 70000);
  kt::SetLe32(head, 22, 2);
  head[26] = 1;
  head[28] = 8;
  // The palette and both rows of 70000 bytes are present, so the refusal comes from the row length
  // and not from missing data. The same width passed above at 4 bits, where a row takes half as
  // much.
  EXPECT_EQ(IMG_BAD_HEADER, kt::LoadResult(kt::WriteTemp("wide8.bmp", kt::Cat(head, Bytes(1024 + 2 * 70000, 0)))));
}

// A 16 or 32-bit Windows bitmap of pixel words `px` (w x h, top row first):
// header of `headerSize` bytes, bit-field masks red, green, blue
// (compression 3) or none (compression 0), rows bottom row first or top row
// first.
Bytes BmpFields(uint32_t bpp, uint32_t w, uint32_t h, const std::vector<uint32_t>& px, uint32_t headerSize,
                const uint32_t* masks, bool topDown) {
  // Longer headers hold the masks inside themselves, while a 40-byte header has them behind it as
  // 12 extra bytes. Either way they start at 14 + 40 = 54, so one loop below writes both forms;
  // just the data offset differs, such as 66 against 138 for a 124-byte header.
  const uint32_t maskBytes = masks && headerSize == 40 ? 12 : 0, offset = 14 + headerSize + maskBytes;
  // Rounds the row up to a multiple of 4: three 16-bit pixels are 6 bytes, stored as 8.
  const uint32_t stride = (w * (bpp / 8) + 3) & ~3u;
  Bytes f(offset, 0);
  f[0] = 'B';
  f[1] = 'M';
  kt::SetLe32(f, 10, offset);
  kt::SetLe32(f, 14, headerSize);
  kt::SetLe32(f, 18, w);
  kt::SetLe32(f, 22, topDown ? static_cast<uint32_t>(-static_cast<int32_t>(h)) : h);
  f[26] = 1;
  f[28] = static_cast<uint8_t>(bpp);
  kt::SetLe32(f, 30, masks ? 3 : 0);
  for (int i = 0; masks && i < 3; ++i) kt::SetLe32(f, 54 + 4 * i, masks[i]);
  for (uint32_t r = 0; r < h; ++r) {
    const uint32_t y = topDown ? r : h - 1 - r;
    Bytes row(stride, 0);
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t k = 0; k < bpp / 8; ++k) row[x * (bpp / 8) + k] = static_cast<uint8_t>(px[y * w + x] >> (8 * k));
    kt::Append(f, row);
  }
  return f;
}

// The pixel words of `img` with each colour at the top bits of its mask;
// the bits of no mask hold a pattern that must never show.
std::vector<uint32_t> Words(const kt::Rgb& img, const uint32_t* masks) {
  std::vector<uint32_t> px;
  uint32_t all = masks[0] | masks[1] | masks[2];
  for (uint32_t y = 0; y < img.height; ++y)
    for (uint32_t x = 0; x < img.width; ++x) {
      uint32_t v = 0x5A5A5A5Au & ~all;
      // masks[i] & -masks[i] is the lowest bit of the mask, and multiplying by it shifts the
      // colour into place: for 0xFF00 it is 0x100, so 0x12 becomes 0x1200. This fits masks of 8
      // bits, the widest that the loader accepts.
      for (int i = 0; i < 3; ++i) v |= uint32_t{img.at(x, y)[i]} * (masks[i] & -masks[i]) & masks[i];
      px.push_back(v);
    }
  return px;
}

// 32-bit pixels load as 24-bit pages without their fourth byte, wherever
// the bit fields put the colours; rows wider than the read buffer (16384
// pixels) come one at a time. 16-bit fields are widened as value x 255 /
// maximum, as Pillow and netpbm do. Fields wider than 8 bits are refused.
TEST(BmpRead, SixteenAndThirtyTwoBitPixelsLoadAsTwentyFourBitPages) {
  const uint32_t bgrx[3] = {0xFF0000u, 0xFF00u, 0xFFu}, rgbx[3] = {0xFFu, 0xFF00u, 0xFF0000u},
                 xrgb[3] = {0xFF000000u, 0xFF0000u, 0xFF00u};
  auto picture = [](uint32_t w, uint32_t h) {
    PageBitmap p = kt::MakeRgbPage(w, h, [](uint32_t x, uint32_t y) { return x * 0x10307u ^ y * 0x5A0713u; });
    kt::Rgb rgb = kt::PageToRgb(p);
    ImgFreePage(&p);
    return rgb;
  };
  const kt::Rgb small = picture(37, 5), wide = picture(17000, 2);
  struct Case {
    const char* what;
    const kt::Rgb& img;
    uint32_t headerSize;
    const uint32_t* masks;
    bool topDown;
  };
  const Case cases[] = {
      {"no masks", small, 40, nullptr, false},
      {"masks after a 40-byte header", small, 40, bgrx, false},
      {"red in the low byte, 124-byte header", small, 124, rgbx, false},
      {"colours in the high bytes, top row first", small, 108, xrgb, true},
      {"rows longer than the buffer", wide, 40, nullptr, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Without masks the words use the layout that plain 32-bit bitmaps have: blue in the lowest
    // byte, then green, then red.
    const std::vector<uint32_t> px = Words(k.img, k.masks ? k.masks : bgrx);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("p32.bmp", BmpFields(32, k.img.width, k.img.height, px, k.headerSize,
                                                                  k.masks, k.topDown)),
                               page));
    EXPECT_EQ(24u, page.BitsPerPixel);
    KT_EXPECT_SAME_PIXELS(k.img, kt::PageToRgb(page));
    ImgFreePage(&page);
  }

  // 16 bits: 5-5-5 without masks, 5-6-5 and 4-4-4 with them.
  const uint32_t m565[3] = {0xF800u, 0x07E0u, 0x001Fu}, m444[3] = {0x0F00u, 0x00F0u, 0x000Fu};
  struct Word {
    const uint32_t* masks;
    uint32_t word;
    uint8_t r, g, b;
  };
  // Widening cuts off the fraction. 0x4210 is 16 in each 5-bit field, and 16 x 255 / 31 = 131.6
  // gives 131. 0x0820 in 5-6-5 is red 1 and green 1: 255 / 31 gives 8 and 255 / 63 gives 4. In
  // 4-4-4, 0x0F71 holds 15, 7 and 1, each times 17. 0x8000 and 0xF000 set only bits outside the
  // fields and must load as black.
  const Word words[] = {
      {nullptr, 0x7FFF, 255, 255, 255}, {nullptr, 0x0001, 0, 0, 8},   {nullptr, 0x4210, 131, 131, 131},
      {nullptr, 0x8000, 0, 0, 0},       {m565, 0x07E0, 0, 255, 0},    {m565, 0x0820, 8, 4, 0},
      {m565, 0xFFFF, 255, 255, 255},    {m444, 0x0F71, 255, 119, 17}, {m444, 0xF000, 0, 0, 0},
  };
  for (const Word& k : words) {
    SCOPED_TRACE(k.word);
    // The tested word stands between two black pixels and is read back at x = 1, so a wrong pixel
    // size or start would show as well.
    kt::Rgb got = kt::LoadRgb(kt::WriteTemp("p16.bmp", BmpFields(16, 3, 1, {0, k.word, 0}, 40, k.masks, false)));
    ASSERT_EQ(3u, got.width);
    EXPECT_EQ((Bytes{k.r, k.g, k.b}), Bytes(got.at(1, 0), got.at(1, 0) + 3));
  }

  // The first set has three fields of 10 bits; the second has a red mask in two pieces, 0xF000 and
  // 0x000F. Neither can be widened by the rule above, so both are refused.
  const uint32_t narrow[3] = {0x3FF00000u, 0xFFC00u, 0x3FFu}, gap[3] = {0xF00Fu, 0x0F00u, 0x00F0u};
  EXPECT_EQ(IMG_UNSUPPORTED_DEPTH,
            kt::LoadResult(kt::WriteTemp("n.bmp", BmpFields(32, 37, 5, Words(small, bgrx), 40, narrow, false))));
  EXPECT_EQ(IMG_UNSUPPORTED_DEPTH, kt::LoadResult(kt::WriteTemp("g.bmp", BmpFields(16, 3, 1, {0, 1, 2}, 40, gap, false))));
  Bytes cut = BmpFields(32, wide.width, wide.height, Words(wide, bgrx), 40, nullptr, false);
  // One byte missing from the last row must already be an error, here on the path for rows longer
  // than the buffer.
  cut.resize(cut.size() - 1);
  EXPECT_EQ(IMG_BAD_DATA, kt::LoadResult(kt::WriteTemp("cut.bmp", cut)));
}

TEST(BmpRead, EveryPrefixOfAGoodFileIsSafe) {
  // Under the sanitizers this shows that no cut reads or writes out of bounds.
  PageBitmap page = kt::MakeFaxLikePage(67, 19, 3);
  std::string d = kt::TempDir();
  for (int type : {FT_WIN_BMP, FT_OS2_BMP12, FT_OS2_BMP20}) {
    std::string good = d + "/good.bmp";
    ASSERT_EQ(ImgSavePage(good.c_str(), &page, type), IMG_OK);
    Bytes bytes = kt::ReadBytes(good);
    // The lengths go 0, 7, 14 and so on, beginning with an empty file and passing through header,
    // palette and pixel rows.
    for (size_t n = 0; n < bytes.size(); n += 7) {
      std::string cut = d + "/cut.bmp";
      kt::WriteBytes(cut, Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
      PageBitmap out{};
      // Either result is accepted, as the point is what the loader touches on the way; a page
      // exists to be freed only after success.
      if (kt::Load(cut, out) == IMG_OK) ImgFreePage(&out);
    }
  }
  ImgFreePage(&page);
}

// The three writers: header bytes, palette forms and row order.
TEST(BmpWrite, HeadersAndPalettesAreTheDefinedBytes) {
  std::vector<uint8_t> pal(768);
  // Entry i is i, 255 - i, 9. The three bytes of the first entries differ, so a swapped order
  // shows: entry 1 must reach the file as 1, 254, 9, in the order given here.
  for (int i = 0; i < 256; ++i) pal[3 * i] = uint8_t(i), pal[3 * i + 1] = uint8_t(255 - i), pal[3 * i + 2] = 9;
  PageBitmap p4 = kt::MakeIndexedPage(5, 3, 4, pal, [](uint32_t x, uint32_t y) { return uint8_t((x + y) % 16); });
  // The callback returns true for black, so the upper pixel is white and the lower one black.
  PageBitmap p1 = kt::MakeOneBitPage(1, 2, [](uint32_t, uint32_t y) { return y == 1; });
  // The data offset is 14 + info header + palette. For 16 colours that is 14 + 40 + 64 = 118, 14 +
  // 12 + 48 = 74 and 14 + 20 + 64 = 98; for two colours 62, 32 and 42. The fourth byte of an entry
  // is 0, except in the white entry of the 1-bit OS/2 2.0 form, which ends in 255.
  struct Case {
    const char* what;
    PageBitmap* page;
    int type;
    uint32_t dataOffset;
    uint32_t infoSize;
    Bytes paletteStart;
  } cases[] = {
      {"Windows 4-bit", &p4, FT_WIN_BMP, 118, 40, {0, 255, 9, 0, 1, 254, 9, 0}},
      {"OS/2 1.2 4-bit", &p4, FT_OS2_BMP12, 74, 12, {0, 255, 9, 1, 254, 9}},
      {"OS/2 2.0 4-bit", &p4, FT_OS2_BMP20, 98, 20, {0, 255, 9, 0, 1, 254, 9, 0}},
      {"Windows 1-bit", &p1, FT_WIN_BMP, 62, 40, {0, 0, 0, 0, 255, 255, 255, 0}},
      {"OS/2 1.2 1-bit", &p1, FT_OS2_BMP12, 32, 12, {0, 0, 0, 255, 255, 255}},
      {"OS/2 2.0 1-bit", &p1, FT_OS2_BMP20, 42, 20, {0, 0, 0, 0, 255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    std::string path = kt::TempPath("w.bmp");
    ASSERT_EQ(ImgSavePage(path.c_str(), c.page, c.type), IMG_OK) << c.what;
    Bytes f = kt::ReadBytes(path);
    img::Cursor cur(f.data(), f.size());
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(cur.U32LEAt(2), f.size()) << c.what;
    EXPECT_EQ(cur.U32LEAt(10), c.dataOffset) << c.what;
    EXPECT_EQ(cur.U32LEAt(14), c.infoSize) << c.what;
    size_t palAt = 14 + c.infoSize;
    EXPECT_EQ(Bytes(f.begin() + palAt, f.begin() + palAt + c.paletteStart.size()), c.paletteStart) << c.what;
  }
  // 1 pixel wide: rows of 4 bytes, 0x7F for black and 0xFF for white, bottom line first.
  std::string path = kt::TempPath("one.bmp");
  ASSERT_EQ(ImgSavePage(path.c_str(), &p1, FT_WIN_BMP), IMG_OK);
  Bytes f = kt::ReadBytes(path);
  // The pixel is the highest bit of the first byte: 0 picks the black entry, which leaves 0x7F.
  // Unused bits and padding bytes are written as ones.
  EXPECT_EQ(Bytes(f.begin() + 62, f.end()), (Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
  ImgFreePage(&p4);
  ImgFreePage(&p1);
}

TEST(BmpWrite, OurFilesLoadPixelExactInPillowAndBackInKorvel) {
  KT_REQUIRE_PILLOW();
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 37);
  // The widths exercise padding: 1729 pixels at 1 bit are 217 bytes stored as 220, 33 at 8 bits
  // become 36, and 35 at 24 bits are 105 stored as 108.
  PageBitmap pages[] = {
      kt::MakeFaxLikePage(1729, 40, 1),
      kt::MakeIndexedPage(31, 7, 4, pal, [](uint32_t x, uint32_t y) { return uint8_t((x * 3 + y) % 16); }),
      kt::MakeIndexedPage(33, 9, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(x * 7 + y); }),
      kt::MakeRgbPage(35, 11, [](uint32_t x, uint32_t y) { return x * 0x010203u + y * 0x30201u; }),
  };
  for (PageBitmap& page : pages) {
    kt::Rgb expect = kt::PageToRgb(page);
    for (int type : {FT_WIN_BMP, FT_OS2_BMP12, FT_OS2_BMP20}) {
      std::string path = kt::TempPath("out-" + std::to_string(type) + "-" + std::to_string(page.BitsPerPixel) + ".bmp");
      ASSERT_EQ(ImgSavePage(path.c_str(), &page, type), IMG_OK);
      KT_EXPECT_SAME_PIXELS(kt::LoadRgb(path), expect) << path;
      // Pillow reads the Windows and OS/2 1.x forms; its OS/2 2.0 support is partial.
      if (type != FT_OS2_BMP20) {
        KT_EXPECT_SAME_PIXELS(kt::PillowDecode(path), expect) << path;
      }
    }
    ImgFreePage(&page);
  }
}

TEST(BmpConvert, KvconvTurnsEveryVariantIntoAWindowsBitmap) {
  KT_REQUIRE_PILLOW();
  PageBitmap pages[] = {kt::MakeFaxLikePage(100, 30, 5),
                        kt::MakeRgbPage(21, 13, [](uint32_t x, uint32_t y) { return (x << 16) | (y << 3); })};
  for (PageBitmap& page : pages) {
    kt::Rgb expect = kt::PageToRgb(page);
    for (int type : {FT_WIN_BMP, FT_OS2_BMP12, FT_OS2_BMP20}) {
      std::string in = kt::TempPath("in-" + std::to_string(type) + ".bmp");
      std::string out = kt::TempPath("out-" + std::to_string(type) + ".bmp");
      ASSERT_EQ(ImgSavePage(in.c_str(), &page, type), IMG_OK);
      ASSERT_EQ(0, kt::Kvconv("convert --to 18 " + kt::Q(in) + " " + kt::Q(out)));
      // The output is judged by Pillow against the page in memory and not by our own loader, so a
      // mistake shared by our reader and writer cannot hide in the result.
      KT_EXPECT_SAME_PIXELS(kt::PillowDecode(out), expect) << type;
    }
    ImgFreePage(&page);
  }
}

}  // namespace
