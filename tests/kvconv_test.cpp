// The kvconv contract: output formats, exit codes and refusals.
#include <filesystem>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

// Saves a page five rows high with a diagonal pattern, every third pixel along a row set, and
// returns its path. A failed save is reported with EXPECT because ASSERT can't be used in a
// function that returns a value, so the caller still gets a path.
std::string OneBitBmp(const std::string& name, uint32_t width) {
  PageBitmap page = kt::MakeOneBitPage(width, 5, [](uint32_t x, uint32_t y) { return (x + y) % 3 == 0; });
  std::string path = kt::TempPath(name);
  EXPECT_EQ(ImgSavePage(path.c_str(), &page, FT_WIN_BMP), IMG_OK);
  ImgFreePage(&page);
  return path;
}

TEST(Kvconv, InfoPrintsOneJsonObject) {
  std::string in = OneBitBmp("a.bmp", 37);
  std::string out;
  ASSERT_EQ(0, kt::Kvconv("info --json " + kt::Q(in), &out));
  // The strings include the space after each colon, so the JSON's spacing is tested too. For
  // file_size only the key is looked for, not the number.
  for (const char* key : {"\"file_type\": 18", "\"type_name\": \"Windows BMP\"", "\"pages\": 1", "\"file_size\": ",
                          "\"page\": 1", "\"width\": 37", "\"height\": 5", "\"bits_per_pixel\": 1",
                          "\"x_resolution\": 200", "\"y_resolution\": 200"})
    EXPECT_NE(out.find(key), std::string::npos) << key << " in " << out;
  // Ten is the number of keys looked for above, so a key added to the output fails here until both
  // places are updated. Parsing also proves the text is valid JSON, which the substring search
  // can't.
  if (kt::HavePillow()) {
    std::string check = kt::Capture("echo " + kt::Q(out) + " | " + kt::kPython + " -c 'import json,sys; print(len(json.load(sys.stdin)))'");
    EXPECT_EQ(check, "10\n");
  }
}

// A small 8-bit GIF with byte `at` of its first image set to `value`: at
// counts from the image's first block after the extensions (0: the image
// separator, 10: the LZW code size when there is no local table).
std::string GifWithByte(const std::string& name, size_t at, uint8_t value) {
  PageBitmap page = kt::MakeIndexedPage(9, 7, 8, kt::RandomPalette(3), [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(x * 9 + y);
  });
  std::vector<uint8_t> f = kt::SaveBytes(page, FT_GIF, name);
  ImgFreePage(&page);
  // The header and screen descriptor take 13 bytes. If bit 7 of the flags at byte 10 is set, a
  // global colour table follows with 3 << (n + 1) bytes, n being the low three bits: for n = 7
  // that is 768, putting the next block at 781.
  size_t image = 13 + ((f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0);
  while (image < f.size() && f[image] == 0x21) {
    // Steps over the 0x21 and the label. The inner loop then hops from one sub-block to the next
    // by length plus one, and the last increment passes the zero terminator. An extension with a
    // single 4-byte sub-block moves the offset by 2 + 5 + 1 = 8.
    image += 2;
    while (image < f.size() && f[image] != 0) image += f[image] + 1u;
    ++image;
  }
  // Byte 9 of the image block holds its flags. With bit 7 set, a colour table would start at byte
  // 10, and the codesize case would alter a colour instead of the code size.
  EXPECT_EQ(0, f[image + 9] & 0x80) << "a local colour table moves the code size";
  f[image + at] = value;
  return kt::WriteTemp(name, f);
}

// info reads the headers only: broken pixel data is described, a broken
// header refused as convert refuses it.
TEST(Kvconv, InfoNeedsTheHeadersConvertThePixels) {
  struct Case {
    std::string what, file;
    // Only the exit code of info varies by case; convert must exit with 2 for both files.
    int infoExit;
    std::string infoText, convertMessage;
  } cases[] = {
      {"LZW code size 12", GifWithByte("codesize.gif", 10, 12), 0, "\"width\": 9, \"height\": 7",
       "Error decompressing image data"},
      {"no image separator", GifWithByte("separator.gif", 0, 0x99), 2, "Invalid image header",
       "Invalid image header"},
  };
  for (const Case& c : cases) {
    std::string out, msg;
    EXPECT_EQ(c.infoExit, kt::Kvconv("info --json " + kt::Q(c.file), &out)) << c.what;
    EXPECT_NE(out.find(c.infoText), std::string::npos) << c.what << ": " << out;
    EXPECT_EQ(2, kt::Kvconv("convert --to bmp " + kt::Q(c.file) + " " + kt::Q(kt::TempPath("x.bmp")), &msg)) << c.what;
    EXPECT_NE(msg.find(c.convertMessage), std::string::npos) << c.what << ": " << msg;
  }
}

TEST(Kvconv, TypesListsEveryType) {
  std::string out;
  ASSERT_EQ(0, kt::Kvconv("types", &out));
  // Plain substring matches, so the order and layout of the list are free to change.
  for (const char* name : {"BITFAX", "TIFF G4", "Windows BMP", "WinFax Pro", "Photo CD Overview", "FLIC"})
    EXPECT_NE(out.find(name), std::string::npos) << name;
}

TEST(Kvconv, RefusalsExitTwoAndLeaveNoOutput) {
  std::string in = OneBitBmp("b.bmp", 100);
  PageBitmap rgb = kt::MakeRgbPage(4, 4, [](uint32_t, uint32_t) { return 0xFF; });
  std::string colour = kt::TempPath("c.bmp");
  ASSERT_EQ(ImgSavePage(colour.c_str(), &rgb, FT_WIN_BMP), IMG_OK);
  ImgFreePage(&rgb);
  struct Case {
    // The arguments stop before the output path, which the loop appends so that it can check that
    // no file was left there.
    std::string args, message;
  } cases[] = {
      {"convert --to gif " + kt::Q(colour), "This file type does not support the bits per pixel of the current page"},
      {"convert --to 0 " + kt::Q(in), "This file type only supports documents which are 1728 pixels wide."},
      {"convert --to winfax " + kt::Q(in), "This file type only supports documents which are 1728 pixels wide."},
      {"convert --to bmp " + kt::Q(kt::TempPath("missing.bmp")), "File not found."},
  };
  for (const Case& c : cases) {
    std::string out = kt::TempPath("out.x");
    std::string msg;
    EXPECT_EQ(2, kt::Kvconv(c.args + " " + kt::Q(out), &msg)) << c.args;
    EXPECT_NE(msg.find("kvconv: "), std::string::npos) << msg;
    EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args;
  }
}

// Exit code 1 is for a malformed command line, 2 for files or conversions that are refused. The
// nosuch case names files this test never creates and still expects 1, so the type has to be
// checked before the input is opened.
TEST(Kvconv, UsageErrorsExitOne) {
  std::string in = OneBitBmp("u.bmp", 8);
  const std::vector<std::string> cases = {"",
                                          "frobnicate",
                                          "convert " + kt::Q(in) + " x.bmp",
                                          "convert --to 20 " + kt::Q(in) + " x.bmp",
                                          "convert --to nosuch a b",
                                          "info",
                                          "info --page 0 " + kt::Q(in),
                                          "info --bogus " + kt::Q(in)};
  for (const std::string& args : cases) {
    std::string msg;
    EXPECT_EQ(1, kt::Kvconv(args, &msg)) << args;
    EXPECT_NE(msg.find("usage"), std::string::npos) << args;
  }
}

TEST(Kvconv, ConvertsByNumberOrShortName) {
  std::string in = OneBitBmp("n.bmp", 20);
  kt::Rgb expect = kt::LoadRgb(in);
  // The upper-case BMP, next to the lower-case bmp used in other tests, shows that short names
  // match in either case.
  for (const char* type : {"6", "os2bmp20", "BMP"}) {
    std::string out = kt::TempPath(std::string("o-") + type + ".bmp");
    ASSERT_EQ(0, kt::Kvconv(std::string("convert --to ") + type + " " + kt::Q(in) + " " + kt::Q(out))) << type;
    KT_EXPECT_SAME_PIXELS(kt::LoadRgb(out), expect);
  }
}

}  // namespace
