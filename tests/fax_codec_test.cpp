// The CCITT codec on its own: code words, line procedures, round trips and
// bad data, without any file format around it.
#include <cstring>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/lines.h"
#include "core/memory.h"
#include "readers/faxdecode.h"
#include "testkit.h"
#include "writers/faxencode.h"

namespace {

using img::FaxCoding;

// Bits written as text ("0100 1101"; spaces ignored) to bytes, zero padded.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char ch : text) {
    if (ch == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (ch == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

std::string BitText(const std::vector<uint8_t>& bytes, size_t bits) {
  std::string s;
  for (size_t i = 0; i < bits; ++i) s += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
  return s;
}

void AppendToVector(img::Ctx& c, size_t count, void* user) {
  auto* v = static_cast<std::vector<uint8_t>*>(user);
  v->insert(v->end(), c.io.start, c.io.start + count);
  c.outCount += count;
}

// Codes a page in memory; `bits` receives the exact number of bits.
std::vector<uint8_t> Encode(const PageBitmap& page, FaxCoding coding, size_t* bits = nullptr,
                            size_t refillMark = img::kRefillMark) {
  img::Ctx c;
  c.page = page;
  img::AllocIoBuffer(c);
  c.io.refillMark = refillMark;
  std::vector<uint8_t> out;
  img::EncodeFaxPage(c, coding, AppendToVector, &out);
  if (bits) *bits = (out.size() + c.outPos) * 8 + c.bitPos;
  out.insert(out.end(), c.io.start, c.io.start + c.outPos + (c.bitPos ? 1 : 0));
  return out;
}

enum class Procedure { kMh, kG3, kG3TwoD, kG4, kFaxPage, kMmr };

// Decodes into a fresh page of w x h; returns the result code.
ImgResult Decode(Procedure proc, const std::vector<uint8_t>& data, uint32_t w, uint32_t h, PageBitmap& out) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  try {
    img::StartOneBitPage(c, true);
    img::MemoryFaxSource src(data.data(), data.size());
    img::FaxLines lines(w);
    switch (proc) {
      case Procedure::kMh: img::DecodeMhRows(c, src, h); break;
      case Procedure::kG3: img::DecodeG3Rows(c, lines, src, h, false); break;
      case Procedure::kG3TwoD: img::DecodeG3Rows(c, lines, src, h, true); break;
      case Procedure::kG4: img::DecodeG4Rows(c, lines, src, h); break;
      case Procedure::kFaxPage: img::DecodeFaxPage(c, src); break;
      case Procedure::kMmr: img::DecodeMmrImage(c, src); break;
    }
    if (img::LinesStored(c) != c.page.Height) throw img::Failure{-100};  // a procedure left lines unset
  } catch (const img::Failure& f) {
    img::FreePageMemory(c.page);
    return f.code;
  }
  out = c.page;
  return IMG_OK;
}

struct RunCase {
  const char* bits;
  bool black;
  int32_t value;
};

// T.4 code words at the edges: the 1728 make-up, extended make-up codes,
// several make-ups in a row, and the special patterns.
TEST(FaxCodes, DecodeRunEdgeCases) {
  const RunCase cases[] = {
      {"010011011 00110101", false, 1728},          // make-up 1728 + terminating 0
      {"0000001100101 0000110111", true, 1728},     // black make-up 1728 + 0
      {"000000011111 00110101", false, 2560},       // extended make-up 2560 + 0
      {"000000011111 000111", false, 2561},         // 2560 + 1
      {"000000011111 11011 00110101", false, 2624}, // 2560 + 64 + 0
      {"000000011111 000000011111 010", true, 5121},
      {"00000001000 0000110111", true, 1792},
      {"00110101", false, 0},
      {"0000110111", true, 0},
      {"000111", false, 1},
      {"010", true, 1},
      {"000000000001", false, -9999},  // EOL
      {"000000000001", true, -9999},
      {"000000001011", false, -9998},  // end of an IBM MMR first line
      {"0000000000001", false, 0},     // a fill bit reads as a run of 0
      {"000000000010", false, -1},     // no code
      {"000000001000", true, -1},
  };
  for (const RunCase& rc : cases) {
    std::vector<uint8_t> data = Bits(rc.bits);
    data.resize(data.size() + 4, 0xFF);  // something after the code
    EXPECT_EQ(rc.value, img::DecodeOneRun(data.data(), data.size(), rc.black)) << rc.bits;
  }
}

std::string CodeOf(void (*put)(img::Ctx&, uint32_t), uint32_t n) {
  img::Ctx c;
  img::AllocIoBuffer(c);
  std::memset(c.io.start, 0, img::kIoBufferSize);
  put(c, n);
  std::vector<uint8_t> bytes(c.io.start, c.io.start + c.outPos + 1);
  return BitText(bytes, c.outPos * 8 + c.bitPos);
}

TEST(FaxCodes, EncodeRunEdgeCases) {
  EXPECT_EQ("00110101", CodeOf(img::PutWhiteRun, 0));
  EXPECT_EQ("01001101100110101", CodeOf(img::PutWhiteRun, 1728));
  EXPECT_EQ("00000001111100110101", CodeOf(img::PutWhiteRun, 2560));
  EXPECT_EQ("000000011111000111", CodeOf(img::PutWhiteRun, 2561));
  EXPECT_EQ("0000000111111101100110101", CodeOf(img::PutWhiteRun, 2624));
  EXPECT_EQ("0000110111", CodeOf(img::PutBlackRun, 0));
  EXPECT_EQ("0000000111110000110111", CodeOf(img::PutBlackRun, 2560));
}

// Every run length both ways, through several make-up codes.
TEST(FaxCodes, EveryRunRoundTrips) {
  for (bool black : {false, true}) {
    for (uint32_t n = 0; n <= 5200; ++n) {
      img::Ctx c;
      img::AllocIoBuffer(c);
      std::memset(c.io.start, 0, img::kIoBufferSize);
      (black ? img::PutBlackRun : img::PutWhiteRun)(c, n);
      img::PutBits(c, 0xFFFF, 16);  // not a fill
      ASSERT_EQ(static_cast<int32_t>(n), img::DecodeOneRun(c.io.start, c.outPos + 1, black)) << n << black;
    }
  }
}

PageBitmap WhitePage(uint32_t w, uint32_t h) {
  return kt::MakeOneBitPage(w, h, [](uint32_t, uint32_t) { return false; });
}

TEST(FaxCodes, LineLevelCodes) {
  PageBitmap white = WhitePage(1728, 1);
  size_t bits;
  // MH: make-up 1728, terminating 0, zero bits to the byte boundary.
  EXPECT_EQ("010011011001101010000000", BitText(Encode(white, FaxCoding::kMh, &bits), 24));
  EXPECT_EQ(24u, bits);
  // G4: V0 against the white line, then EOFB.
  std::vector<uint8_t> g4 = Encode(white, FaxCoding::kG4, &bits);
  EXPECT_EQ(25u, bits);
  EXPECT_EQ("1000000000001000000000001", BitText(g4, bits));
  EXPECT_EQ(4u, g4.size());
  // G3: EOL, the line, then RTC, exactly 72 bits; the last byte padded.
  std::vector<uint8_t> g3 = Encode(white, FaxCoding::kG3, &bits);
  EXPECT_EQ(12u + 17 + 72, bits);
  std::string rtc;
  for (int i = 0; i < 6; ++i) rtc += "000000000001";
  EXPECT_EQ("000000000001" "01001101100110101" + rtc, BitText(g3, bits));
  EXPECT_EQ((bits + 7) / 8, g3.size());
  ImgFreePage(&white);

  // A line starting black codes a white run of 0 first.
  PageBitmap black = kt::MakeOneBitPage(8, 1, [](uint32_t x, uint32_t) { return x < 3; });
  EXPECT_EQ("00110101" "10" "1100" "00", BitText(Encode(black, FaxCoding::kMh), 16));
  ImgFreePage(&black);
}

// Pass mode that takes a0 to the end of the line ends it; the next line
// starts right after the pass code.
TEST(FaxDecode, PassModeAtTheEndOfALine) {
  // Line 1: H, white 10, black 22 (to the end of 32). Line 2: pass (b1 = 10,
  // b2 = 32 = width) - all white. Line 3: V0 against a white line.
  std::vector<uint8_t> data = Bits("001 00111 00000110111 0001 1");
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, Decode(Procedure::kG4, data, 32, 3, page));
  kt::Rgb rgb = kt::PageToRgb(page);
  EXPECT_EQ(0, rgb.at(10, 0)[0]);
  EXPECT_EQ(255, rgb.at(9, 0)[0]);
  for (uint32_t x = 0; x < 32; ++x) {
    EXPECT_EQ(255, rgb.at(x, 1)[0]) << x;
    EXPECT_EQ(255, rgb.at(x, 2)[0]) << x;
  }
  ImgFreePage(&page);
}

// Rows as text, '#' for black.
std::vector<std::string> RowsOf(const PageBitmap& page) {
  kt::Rgb rgb = kt::PageToRgb(page);
  std::vector<std::string> rows;
  for (uint32_t y = 0; y < page.Height; ++y) {
    std::string r;
    for (uint32_t x = 0; x < page.Width; ++x) r += rgb.at(x, y)[0] ? '.' : '#';
    rows.push_back(r);
  }
  return rows;
}

// Where the decoder takes several codes from one look-up (two vertical codes,
// a row of pass or of horizontal mode codes, a white and a black run), a code
// after the one that ends a line is left for the next line, and a pair cut by
// the end of the data is decoded code by code, as far as the data goes.
TEST(FaxDecode, CodesTakenTogetherStopAtTheEndOfTheLineAndData) {
  const std::string eol = "000000000001";
  struct Case {
    const char* what;
    Procedure proc;
    std::string bits;
    uint32_t w;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // VR1 on a white line ends it: the next VR1 is line 2's.
      {"vertical pair", Procedure::kG4, "011 011 001 0111 11 1", 8, {"........", "........", "..##...."}},
      // H white 10 black 22; a pass to the width ends line 2, the next pass is line 3's.
      {"pass row", Procedure::kG4, "001 00111 00000110111 0001 0001 1", 32,
       {"..........######################", std::string(32, '.'), std::string(32, '.'), std::string(32, '.')}},
      // An H that reaches the width ends line 1; the next H is line 2's.
      {"horizontal row", Procedure::kG4, "001 00111 00000110111 001 0111 11 1 1", 32,
       {"..........######################", "..##......######################"}},
      // White 3 black 5 fill the MH row; the next byte is row 2 (white 8).
      {"run pair", Procedure::kMh, "1000 0011 10011 000", 8, {"...#####", "........"}},
      // Fill, EOL, white 1, then black 1 cut short by the end of the data:
      // the line keeps white 1 and the black run as far as it went.
      {"cut pair", Procedure::kFaxPage, "0000" + eol + "000111 01", 16, {".###############"}},
  };
  for (const Case& k : cases) {
    PageBitmap got{};
    const uint32_t rows = k.proc == Procedure::kFaxPage ? 100 : static_cast<uint32_t>(k.rows.size());
    ASSERT_EQ(IMG_OK, Decode(k.proc, Bits(k.bits), k.w, rows, got)) << k.what;
    EXPECT_EQ(k.rows, RowsOf(got)) << k.what;
    ImgFreePage(&got);
  }
}

// Vertical codes are taken together only while each one stores a change
// right of the one before. A code that lands on a0 (a run of 0: the two
// changes cancel) or left of it (bad data) goes on its own, whether it is the
// first or the second code of a pair.
TEST(FaxDecode, VerticalCodesTakenTogetherNeverGoBack) {
  // Line 1, H white 5 black 2, then V0 to the width: black at 5 and 6.
  const std::string line1 = "001 1100 11 1";
  struct Case {
    const char* what;
    std::string line2;
    ImgResult result;
    std::string row2;
  };
  const Case cases[] = {
      // VR1 puts a1 at 6; VL1 from b1 = 7 lands on it: both go, the line is white.
      {"onto a0", "011 010 1", IMG_OK, "................"},
      // VR1 to 6, then VL2 from b1 = 7 to 5, left of a0.
      {"behind a0", "011 000010 1", IMG_BAD_DATA, ""},
  };
  for (const Case& k : cases) {
    PageBitmap got{};
    ASSERT_EQ(k.result, Decode(Procedure::kG4, Bits(line1 + k.line2), 16, 2, got)) << k.what;
    if (k.result != IMG_OK) continue;
    EXPECT_EQ((std::vector<std::string>{".....##.........", k.row2}), RowsOf(got)) << k.what;
    ImgFreePage(&got);
  }
}

// A horizontal mode code with two short runs is taken straight only when
// both runs are longer than 0 and end inside the line. A run of 0 cancels the
// change before it, and a run past the width is cut there; a stray change
// left in the line would move every b1 of the next one.
TEST(FaxDecode, HorizontalRunsOfZeroOrPastTheWidth) {
  struct Case {
    const char* what;
    std::string bits;
    uint32_t w;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // H white 4 black 2, H white 0 black 3 (white 0 cancels the change
      // at 6), V0; line 2 is three V0 codes.
      {"white run of 0", "001 1011 11 001 00110101 10 1  1 1 1", 16, {"....#####.......", "....#####......."}},
      // VL3 to 13, H black 2 white 0 (white 0 cancels the change at 15),
      // V0; line 2 is two V0 codes.
      {"black run then white 0", "0000010 001 11 00110101 1  1 1", 16, {".............###", ".............###"}},
      // H white 5 black 3 on a line of 4: both cut at the width, so that
      // line 2's VL3 counts from the width (b1 = 4), then V0.
      {"past the width", "001 1100 10  0000010 1", 4, {"....", ".###"}},
  };
  for (const Case& k : cases) {
    PageBitmap got{};
    ASSERT_EQ(IMG_OK, Decode(Procedure::kG4, Bits(k.bits), k.w, static_cast<uint32_t>(k.rows.size()), got)) << k.what;
    EXPECT_EQ(k.rows, RowsOf(got)) << k.what;
    ImgFreePage(&got);
  }
}

struct Shape {
  uint32_t w, h;
  int kind;  // 0 text, 1 dithered, 2 every pixel a change, starting black, 3 black, 4 halftone
};

PageBitmap MakeShape(const Shape& s, uint32_t seed) {
  switch (s.kind) {
    case 0: return kt::MakeFaxLikePage(s.w, s.h, seed, false);
    case 1: return kt::MakeFaxLikePage(s.w, s.h, seed, true);
    case 2: return kt::MakeOneBitPage(s.w, s.h, [](uint32_t x, uint32_t y) { return (x + y) % 2 == 0; });
    case 4: return kt::MakeHalftonePage(s.w, s.h, seed);
    default: return kt::MakeOneBitPage(s.w, s.h, [](uint32_t, uint32_t) { return true; });
  }
}

// Encoder and decoder against each other over the shapes that stress them:
// lines that change at every pixel (the largest change lists), all black,
// narrow and odd widths, and a wide page whose lines pass the flush mark.
TEST(FaxRoundTrip, EveryCodingAndShape) {
  const Shape shapes[] = {{1, 3, 2}, {7, 5, 2}, {9, 4, 1},      {1727, 40, 0}, {1728, 60, 1},
                          {1729, 30, 2}, {2592, 20, 1}, {64, 8, 3}, {5000, 120, 2},
                          {1728, 200, 4}, {13, 40, 4},  {1731, 64, 4}};
  struct Mode {
    FaxCoding coding;
    Procedure proc;
  };
  const Mode modes[] = {{FaxCoding::kMh, Procedure::kMh}, {FaxCoding::kG3, Procedure::kG3},
                        {FaxCoding::kG4, Procedure::kG4}, {FaxCoding::kG4, Procedure::kMmr}};
  uint32_t seed = 1;
  for (const Shape& s : shapes) {
    PageBitmap page = MakeShape(s, seed++);
    kt::Rgb want = kt::PageToRgb(page);
    for (const Mode& m : modes) {
      std::vector<uint8_t> data = Encode(page, m.coding, nullptr, 4096);
      PageBitmap got{};
      ASSERT_EQ(IMG_OK, Decode(m.proc, data, s.w, s.h, got)) << s.w << " kind " << s.kind;
      KT_EXPECT_SAME_PIXELS(want, kt::PageToRgb(got)) << s.w << " kind " << s.kind;
      ImgFreePage(&got);
    }
    ImgFreePage(&page);
  }
}

// The flush mark may fall anywhere: the coded bytes stay the same.
TEST(FaxEncode, FlushesDoNotChangeTheBytes) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 400, 7, true);
  for (FaxCoding coding : {FaxCoding::kMh, FaxCoding::kG3, FaxCoding::kG4}) {
    std::vector<uint8_t> whole = Encode(page, coding, nullptr, img::kRefillMark);
    for (size_t mark : {size_t{1}, size_t{333}, size_t{4096}}) EXPECT_EQ(whole, Encode(page, coding, nullptr, mark));
  }
  ImgFreePage(&page);
}

// Lines as a fax machine sends them, ended by the return to control or not.
TEST(FaxDecode, FaxPageLines) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 50, 3, false);
  std::vector<uint8_t> g3 = Encode(page, FaxCoding::kG3);
  PageBitmap got{};
  ASSERT_EQ(IMG_OK, Decode(Procedure::kFaxPage, g3, 1728, 8000, got));
  EXPECT_EQ(50u, got.Height);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::PageToRgb(got));
  ImgFreePage(&got);

  // Without the RTC the last line is still kept.
  size_t bits;
  std::vector<uint8_t> noRtc = Encode(page, FaxCoding::kG3, &bits);
  noRtc.resize((bits - 72 + 7) / 8);
  ASSERT_EQ(IMG_OK, Decode(Procedure::kFaxPage, noRtc, 1728, 8000, got));
  EXPECT_EQ(50u, got.Height);
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::PageToRgb(got));
  ImgFreePage(&got);

  // A table of 20 lines keeps the first 20.
  ASSERT_EQ(IMG_OK, Decode(Procedure::kFaxPage, g3, 1728, 20, got));
  EXPECT_EQ(20u, got.Height);
  ImgFreePage(&got);

  // Nothing but fill: no line, -3.
  std::vector<uint8_t> zeros(100, 0);
  EXPECT_EQ(IMG_BAD_DATA, Decode(Procedure::kFaxPage, zeros, 1728, 8000, got));
  ImgFreePage(&page);
}

TEST(FaxDecode, FaxPageCutsLongLinesAndKeepsBrokenOnes) {
  // Line 1: white 1792 (cut at 1728). Line 2: white 100 black 1, then a code
  // that is no code: kept as decoded. Line 3: white 1728. Then RTC.
  std::string eol = "000000000001";
  std::vector<uint8_t> data = Bits(eol + "00000001000 00110101" + eol + "11011 00010101 010 0000000000100" + eol +
                                   "010011011 00110101" + eol + eol);
  PageBitmap got{};
  ASSERT_EQ(IMG_OK, Decode(Procedure::kFaxPage, data, 1728, 8000, got));
  ASSERT_EQ(3u, got.Height);
  kt::Rgb rgb = kt::PageToRgb(got);
  EXPECT_EQ(255, rgb.at(1727, 0)[0]);
  EXPECT_EQ(255, rgb.at(99, 1)[0]);
  EXPECT_EQ(0, rgb.at(100, 1)[0]);
  EXPECT_EQ(255, rgb.at(101, 1)[0]);
  EXPECT_EQ(255, rgb.at(100, 2)[0]);
  ImgFreePage(&got);
}

// T.4 two-dimensional G3: EOL + tag bit, 1-D and 2-D lines mixed (K = 4
// as fax machines do at fine resolution), against a page coded by hand from
// our own line coders.
TEST(FaxDecode, TwoDimensionalG3) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 30, 9, false);
  img::Ctx c;
  c.page = page;
  img::AllocIoBuffer(c);
  std::memset(c.io.start, 0, img::kIoBufferSize);
  std::vector<uint32_t> cur(1728 + 8), ref(1728 + 8);
  for (uint32_t row = 0; row < 30; ++row) {
    const uint8_t* line = PageLines(page)[29 - row];
    bool oneD = row % 4 == 0;
    img::PutBits(c, 0x001 << 1 | (oneD ? 1 : 0), 13);  // EOL and the tag bit
    if (oneD) {
      img::CodeLineMh(c, line, 1728);
    } else {
      img::LineToChangeList(line, 1728, cur.data());
      img::CodeLineT6(c, cur.data(), ref.data(), 1728);
    }
    img::LineToChangeList(line, 1728, ref.data());
  }
  std::vector<uint8_t> data(c.io.start, c.io.start + c.outPos + 1);
  PageBitmap got{};
  ASSERT_EQ(IMG_OK, Decode(Procedure::kG3TwoD, data, 1728, 30, got));
  KT_EXPECT_SAME_PIXELS(kt::PageToRgb(page), kt::PageToRgb(got));
  ImgFreePage(&got);
  ImgFreePage(&page);
}

TEST(FaxDecode, MmrFirstLineAndEndOfBlock) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 1100, 11, false);
  // 500 lines of G4, then EOFB: 1100 lines, the last 600 white.
  kt::Rgb full = kt::PageToRgb(page);
  PageBitmap top = kt::MakeOneBitPage(1728, 500, [&](uint32_t x, uint32_t y) { return full.at(x, y)[0] == 0; });
  std::vector<uint8_t> data = Encode(top, FaxCoding::kG4);
  PageBitmap got{};
  ASSERT_EQ(IMG_OK, Decode(Procedure::kMmr, data, 1728, 1100, got));
  kt::Rgb want = full;
  for (uint32_t y = 500; y < 1100; ++y)
    for (uint32_t x = 0; x < 1728; ++x) std::memset(want.at(x, y), 255, 3);
  KT_EXPECT_SAME_PIXELS(want, kt::PageToRgb(got));
  ImgFreePage(&got);
  // The same data as TIFF G4 has no end-of-block rule: -3.
  EXPECT_EQ(IMG_BAD_DATA, Decode(Procedure::kG4, data, 1728, 1100, got));

  // IBM MMR first line: EOL, 1-D runs, 000000001011, then 2-D lines.
  // White 2, black 2, the end pattern: changes at 2 and 4 on a line of 6;
  // the next two lines repeat it in V0 codes.
  std::vector<uint8_t> first = Bits("000000000001 0111 11 000000001011 111 111");
  ASSERT_EQ(IMG_OK, Decode(Procedure::kMmr, first, 6, 3, got));
  kt::Rgb rgb = kt::PageToRgb(got);
  for (uint32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(255, rgb.at(1, y)[0]);
    EXPECT_EQ(0, rgb.at(2, y)[0]);
    EXPECT_EQ(0, rgb.at(3, y)[0]);
    EXPECT_EQ(255, rgb.at(4, y)[0]);
    EXPECT_EQ(255, rgb.at(5, y)[0]);
  }
  ImgFreePage(&got);
  ImgFreePage(&top);
  ImgFreePage(&page);
}

// Bad data ends with -3 and never writes outside the page.
TEST(FaxDecode, BadData) {
  PageBitmap page = kt::MakeFaxLikePage(1728, 80, 5, true);
  struct Case {
    FaxCoding coding;
    Procedure proc;
  };
  for (Case k : {Case{FaxCoding::kMh, Procedure::kMh}, Case{FaxCoding::kG3, Procedure::kG3},
                 Case{FaxCoding::kG4, Procedure::kG4}}) {
    std::vector<uint8_t> data = Encode(page, k.coding);
    PageBitmap got{};
    // Every cut (in steps) ends with -3: the rows are not all there.
    for (size_t cut = 0; cut < data.size() - 16; cut += 97) {
      std::vector<uint8_t> part(data.begin(), data.begin() + static_cast<long>(cut));
      EXPECT_EQ(IMG_BAD_DATA, Decode(k.proc, part, 1728, 80, got)) << cut;
    }
    // More rows than the data holds; G3 ends at its RTC, the rest white.
    ImgResult more = Decode(k.proc, data, 1728, 200, got);
    EXPECT_EQ(k.proc == Procedure::kG3 ? IMG_OK : IMG_BAD_DATA, more);
    if (more == IMG_OK) ImgFreePage(&got);
    // Byte mutations may decode or fail, but only with -3.
    kt::Lcg rng(static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 200; ++i) {
      std::vector<uint8_t> bad = data;
      bad[rng.Next() % bad.size()] ^= static_cast<uint8_t>(1 + rng.Next() % 255);
      ImgResult r = Decode(k.proc, bad, 1728, 80, got);
      if (r == IMG_OK) ImgFreePage(&got);
      EXPECT_TRUE(r == IMG_OK || r == IMG_BAD_DATA) << r;
    }
  }
  ImgFreePage(&page);

  PageBitmap got{};
  // Invalid mode code (0000001 ...), VL3 before the line start.
  EXPECT_EQ(IMG_BAD_DATA, Decode(Procedure::kG4, Bits("0000001 0000000"), 16, 1, got));
  EXPECT_EQ(IMG_BAD_DATA, Decode(Procedure::kG4, Bits("001 0111 11 1 0000010 1"), 16, 2, got));
  // An MH row whose runs do not add up to the width.
  EXPECT_EQ(IMG_BAD_DATA, Decode(Procedure::kMh, Bits("0111 11 0001000"), 16, 1, got));
  // Garbage after an EOL in G3.
  EXPECT_EQ(IMG_BAD_DATA, Decode(Procedure::kG3, Bits("000000000001 0000000000100000"), 16, 1, got));
}

}  // namespace
