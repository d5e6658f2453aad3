// TIFF against the peers: files libtiff, Pillow and ImageMagick write load
// pixel-exact, and the files Korvel writes load pixel-exact in them.
#include <cstring>
#include <string>
#include <vector>

#include "testkit.h"

namespace {

// The save call takes a non-const page, so it works on a local copy of the struct and the caller's
// stays const. A failed save is recorded but does not stop the test: the path is returned all the
// same, and whatever opens it next fails in turn.
std::string Save(const PageBitmap& page, int type, const std::string& name) {
  std::string path = kt::TempPath(name);
  PageBitmap copy = page;
  EXPECT_EQ(IMG_OK, ImgSavePage(path.c_str(), &copy, type)) << name;
  return path;
}

// Many files (path, frame) decoded to RGB with one Pillow run.
std::vector<kt::Rgb> PillowBatch(const std::vector<std::pair<std::string, int>>& files) {
  // The script reads one line for each frame, with path, frame number and output path split by
  // tabs, so no path may hold a tab or a newline. Frames count from 0, as Pillow's seek expects.
  // One list for many files saves starting Python for each of them.
  std::string list, py =
                        "import sys\nfrom PIL import Image\n"
                        "for line in open(sys.argv[1]):\n"
                        "    path, frame, out = line.rstrip('\\n').split('\\t')\n"
                        "    im = Image.open(path)\n"
                        "    im.seek(int(frame))\n"
                        "    im.convert('RGB').save(out, 'PPM')\n";
  std::vector<std::string> outs;
  for (size_t i = 0; i < files.size(); ++i) {
    outs.push_back(kt::TempPath("batch-" + std::to_string(i) + ".ppm"));
    list += files[i].first + "\t" + std::to_string(files[i].second) + "\t" + outs.back() + "\n";
  }
  std::string listPath = kt::TempPath("batch.txt"), script = kt::TempPath("batch.py");
  kt::WriteBytes(listPath, std::vector<uint8_t>(list.begin(), list.end()));
  kt::WriteBytes(script, std::vector<uint8_t>(py.begin(), py.end()));
  std::vector<kt::Rgb> result;
  // A failed run gives an empty vector, not a partial one. Callers must compare the size with the
  // number of files they asked for before they index the result.
  if (kt::Run(std::string(kt::kPython) + " " + kt::Q(script) + " " + kt::Q(listPath)) != 0) return result;
  for (const std::string& o : outs) result.push_back(kt::ReadPnm(kt::ReadBytes(o)));
  return result;
}

// One source page of the bilevel tests. When halftone is set the dithered flag is not looked at,
// because the page then comes from the other generator.
struct Shape {
  uint32_t w, h;
  bool dithered;
  bool halftone = false;  // an ordered dither, as fax machines send photographs
};
// Widths around the fax width and at the extremes, one full fine page.
const Shape kShapes[] = {{1, 1, false},    {7, 5, true},     {9, 2, true},     {1727, 40, false},
                         {1728, 2200, false}, {1729, 30, true}, {2592, 120, true}, {1728, 1, true},
                         {1728, 64, false, true}};

// One tiffcp run, which makes one multi-page file out of the source pages. The file written for
// kVariants[f] is files[f] in the test, so each entry has to yield exactly one file.
struct Variant {
  const char* compression;  // tiffcp -c
  const char* options;      // byte order, fill order, rows per strip
  bool whiteIsZeroSource;   // copied from our G4 files instead of our uncompressed ones
  bool tall;                // with the 2200-line page (kept to a few: it is slow under the sanitizers)
};
const Variant kVariants[] = {
    {"none", "-L", false, true},          {"none", "-B -f lsb2msb -r 7", true, false},
    {"packbits", "-L -f lsb2msb -r 1", false, false}, {"packbits", "-B", true, false},
    {"g3", "-L -r 16", true, true},       {"g3", "-B -f lsb2msb", false, false},
    {"g3:2d", "-L", true, false},         {"g3:2d", "-B -f lsb2msb -r 5", false, true},
    {"g3:fill", "-L -f lsb2msb -r 33", false, false}, {"g3:2d:fill", "-B -r 9", true, false},
    {"g4", "-L", true, false},            {"g4", "-B -f lsb2msb -r 3", false, true},
    {"g4", "-L -r 100", true, false},
};
// Index in kShapes of the 1728x2200 page. It has to follow any reordering of that table, and so do
// the literal indices 1, 5 and 6 in the libtiff test below.
constexpr size_t kTallPage = 4;

// Source pages made once and shared by the bilevel tests. The three vectors run parallel to
// kShapes: index p is the same page as expected pixels, as an uncompressed file and as a G4 file.
// Tests only read them.
class TiffPeers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every page takes the next seed, 21 for the first and 29 for the ninth, so the contents
    // differ between pages but repeat from run to run.
    uint32_t seed = 21;
    for (const Shape& s : kShapes) {
      PageBitmap page = s.halftone ? kt::MakeHalftonePage(s.w, s.h, seed++) : kt::MakeFaxLikePage(s.w, s.h, seed++, s.dithered);
      // The resolution must be set before the saves below, since a later test expects 204 to come
      // back after tiffcp has rewritten the file.
      page.XResolution = 204;
      page.YResolution = 196;
      want_->push_back(kt::PageToRgb(page));
      // Taken after the push, so file names count from 1 while the vectors count from 0:
      // kShapes[0] is saved as src-raw-1.tif.
      size_t i = want_->size();
      blackIsZero_->push_back(Save(page, 12, "src-raw-" + std::to_string(i) + ".tif"));
      whiteIsZero_->push_back(Save(page, 15, "src-g4-" + std::to_string(i) + ".tif"));
      ImgFreePage(&page);
    }
  }
  static std::vector<kt::Rgb>* want_;
  static std::vector<std::string>* blackIsZero_;
  static std::vector<std::string>* whiteIsZero_;
};
// The vectors are created during static initialisation, so they exist before the suite's set-up
// appends to them, and they are kept until the process ends.
std::vector<kt::Rgb>* TiffPeers::want_ = new std::vector<kt::Rgb>;
std::vector<std::string>* TiffPeers::blackIsZero_ = new std::vector<std::string>;
std::vector<std::string>* TiffPeers::whiteIsZero_ = new std::vector<std::string>;

// Each path is quoted and followed by a space, the last one too, so a command can append its
// output path directly.
std::string Join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& p : v) s += kt::Q(p) + " ";
  return s;
}

// Multi-page files written by tiffcp in every compression, byte order, fill
// order and strip size: every page loads as the page it came from, and as
// Pillow (libtiff) decodes it.
TEST_F(TiffPeers, LibtiffWrittenBilevelPages) {
  KT_REQUIRE_TOOL("tiffcp");
  KT_REQUIRE_PILLOW();
  // One entry for each page of each file, in file order and then page order. The checking loop
  // walks the decoded pages in that same order with a single counter.
  std::vector<std::pair<std::string, int>> frames;
  std::vector<std::string> files;
  std::vector<std::vector<size_t>> pagesOf;  // source page of each page of each file
  for (const Variant& v : kVariants) {
    std::string out = kt::TempPath(std::string("peer-") + std::to_string(files.size()) + ".tif");
    const std::vector<std::string>& src = v.whiteIsZeroSource ? *whiteIsZero_ : *blackIsZero_;
    std::vector<std::string> inputs;
    pagesOf.emplace_back();
    for (size_t p = 0; p < src.size(); ++p) {
      // Leaving out the tall page shifts the ones after it: source page 5 becomes frame 4 of the
      // file, and pagesOf keeps the 5 so that the right pixels are compared.
      if (p == kTallPage && !v.tall) continue;
      inputs.push_back(src[p]);
      pagesOf.back().push_back(p);
      frames.push_back({out, static_cast<int>(pagesOf.back().size() - 1)});
    }
    std::string cmd = std::string("tiffcp -c ") + v.compression + " " + v.options + " " + Join(inputs) + kt::Q(out);
    ASSERT_EQ(0, kt::Run(cmd)) << cmd;
    files.push_back(out);
  }
  std::vector<kt::Rgb> pillow = PillowBatch(frames);
  ASSERT_EQ(frames.size(), pillow.size());
  size_t frame = 0;
  for (size_t f = 0; f < files.size(); ++f) {
    const Variant& v = kVariants[f];
    for (size_t i = 0; i < pagesOf[f].size(); ++i, ++frame) {
      const kt::Rgb& want = (*want_)[pagesOf[f][i]];
      std::string what = std::string(v.compression) + " " + v.options + " page " + std::to_string(i + 1);
      // Pillow's decode is held against the source page first. If this fails, the written file or
      // the oracle is in doubt; if only the comparison after the load fails, the fault lies in our
      // reader.
      KT_EXPECT_SAME_PIXELS(want, pillow[frame]) << "oracle: " << what;
      PageBitmap page{};
      FileInfo info{};
      // Our loader counts pages from 1, while the frame numbers given to Pillow count from 0.
      ASSERT_EQ(IMG_OK, kt::Load(files[f], page, static_cast<int>(i + 1), &info)) << what;
      EXPECT_EQ(static_cast<int32_t>(pagesOf[f].size()), info.PageCount);
      KT_EXPECT_SAME_PIXELS(want, kt::PageToRgb(page)) << what;
      EXPECT_EQ(204u, page.XResolution) << what;
      ImgFreePage(&page);
    }
  }
}

// Modified Huffman (compression 2) as Pillow writes it.
TEST_F(TiffPeers, PillowWrittenModifiedHuffman) {
  KT_REQUIRE_PILLOW();
  std::string out = kt::TempPath("pillow-mh.tif");
  // The script takes the output path first and the inputs after it. The first image is saved with
  // the rest appended, so page p + 1 of the file is source page p.
  std::string py =
      "import sys\nfrom PIL import Image\n"
      "ims = [Image.open(p).convert('1') for p in sys.argv[2:]]\n"
      "ims[0].save(sys.argv[1], compression='tiff_ccitt', dpi=(204, 196), save_all=True, append_images=ims[1:])\n";
  std::string script = kt::TempPath("mh.py");
  kt::WriteBytes(script, std::vector<uint8_t>(py.begin(), py.end()));
  ASSERT_EQ(0, kt::Run(std::string(kt::kPython) + " " + kt::Q(script) + " " + kt::Q(out) + " " + Join(*blackIsZero_)));
  for (size_t p = 0; p < want_->size(); ++p) {
    PageBitmap page{};
    FileInfo info{};
    ASSERT_EQ(IMG_OK, kt::Load(out, page, static_cast<int>(p + 1), &info)) << p;
    EXPECT_EQ(FT_TIFF_MH, info.FileType);
    KT_EXPECT_SAME_PIXELS((*want_)[p], kt::PageToRgb(page)) << "page " << p + 1;
    ImgFreePage(&page);
  }
}

// Our bilevel files of every TIFF type: libtiff reads them without a
// warning and decompresses them to the same pixels.
TEST_F(TiffPeers, KorvelBilevelFilesInLibtiff) {
  KT_REQUIRE_TOOL("tiffinfo");
  KT_REQUIRE_PILLOW();
  std::vector<std::pair<std::string, int>> frames;
  std::vector<size_t> which;
  for (int type : {12, 13, 14, 15, 16}) {
    // 7x5, 1729x30, 2592x120, and the 1728x2200 page in two codings.
    std::vector<size_t> pages = {1, 5, 6};
    // The tall page goes through types 13 and 15 only, which makes 17 files in all: three pages in
    // each of five types, plus these two.
    if (type == 13 || type == 15) pages.push_back(kTallPage);
    for (size_t p : pages) {
      PageBitmap page{};
      ASSERT_EQ(IMG_OK, kt::Load((*blackIsZero_)[p], page));
      std::string name = "kv-" + std::to_string(type) + "-" + std::to_string(p);
      std::string path = Save(page, type, name + ".tif");
      ImgFreePage(&page);
      std::string log = kt::TempPath(name + ".log");
      // With -D tiffinfo also decompresses the image data, so broken codes are reported as well as
      // bad tags. Its listing is dropped and only stderr is kept.
      EXPECT_EQ(0, kt::Run("tiffinfo -D " + kt::Q(path) + " >/dev/null 2>" + kt::Q(log)));
      std::vector<uint8_t> err = kt::ReadBytes(log);
      // libtiff can print a warning and still exit with 0, so the log has to be empty as well.
      EXPECT_EQ("", std::string(err.begin(), err.end())) << name;
      std::string plain = kt::TempPath(name + "-none.tif");
      // Here libtiff does the decompressing. Pillow then reads an uncompressed file, so the pixels
      // compared are those libtiff decoded.
      EXPECT_EQ(0, kt::Run("tiffcp -c none " + kt::Q(path) + " " + kt::Q(plain)));
      frames.push_back({plain, 0});
      which.push_back(p);
    }
  }
  std::vector<kt::Rgb> got = PillowBatch(frames);
  ASSERT_EQ(frames.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) KT_EXPECT_SAME_PIXELS((*want_)[which[i]], got[i]) << frames[i].first;
}

// Colour pages ImageMagick writes (4 and 8-bit palette, 8-bit grey, RGB,
// RGB with alpha), also as libtiff rewrites them big-endian, PackBits and in
// strips, load as Pillow shows them.
TEST(TiffColour, PeerWrittenColourPages) {
  KT_REQUIRE_TOOL("convert");
  KT_REQUIRE_TOOL("tiffcp");
  KT_REQUIRE_PILLOW();
  // The last entry has half-transparent pixels. Pillow's conversion to RGB drops alpha without
  // blending, so our loader has to give the stored colours too.
  const char* makers[] = {
      "-size 37x23 gradient:red-blue -colors 16 -type palette -depth 4",
      "-size 41x19 plasma:fractal -seed 3 -colors 200 -type palette -depth 8",
      "-size 33x17 gradient: -type grayscale -depth 8",
      "-size 39x21 plasma:fractal -seed 4 -type truecolor -depth 8",
      "-size 35x13 plasma:fractal -seed 5 -depth 8 -alpha set -channel A -evaluate set 50% +channel",
  };
  std::vector<std::string> files;
  for (size_t i = 0; i < std::size(makers); ++i) {
    std::string base = kt::TempPath("im-" + std::to_string(i) + ".tif");
    ASSERT_EQ(0, kt::Run(std::string("convert ") + makers[i] + " " + kt::Q(base)));
    files.push_back(base);
    for (const char* opts : {"-B -r 3", "-c packbits -L -r 5"}) {
      // The running file count keeps the two rewrites of one base apart: the first base gives
      // im-0-1.tif and im-0-2.tif. Five makers with three files each come to 15.
      std::string out = kt::TempPath("im-" + std::to_string(i) + "-" + std::to_string(files.size()) + ".tif");
      ASSERT_EQ(0, kt::Run(std::string("tiffcp ") + opts + " " + kt::Q(base) + " " + kt::Q(out)));
      files.push_back(out);
    }
  }
  std::vector<std::pair<std::string, int>> frames;
  for (const std::string& f : files) frames.push_back({f, 0});
  // The pictures are not known beforehand, so Pillow's decode is the expected result, for the
  // ImageMagick files and the rewritten ones alike.
  std::vector<kt::Rgb> want = PillowBatch(frames);
  ASSERT_EQ(files.size(), want.size());
  for (size_t i = 0; i < files.size(); ++i) KT_EXPECT_SAME_PIXELS(want[i], kt::LoadRgb(files[i])) << files[i];
}

// Our colour TIFFs load pixel-exact in Pillow.
TEST(TiffColour, KorvelColourFilesInPillow) {
  KT_REQUIRE_PILLOW();
  std::vector<uint8_t> pal(768);
  // 256 entries of three bytes, wrapping at 256. Entry 1 is bytes 3 to 5, which hold 22, 29 and
  // 36, so the channels differ and a swapped order would show.
  for (size_t i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 7 + i / 3);
  std::vector<PageBitmap> pages = {
      kt::MakeIndexedPage(13, 7, 4, pal, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 3 * y) % 16); }),
      kt::MakeIndexedPage(31, 9, 8, pal, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 40); }),
      kt::MakeRgbPage(17, 5, [](uint32_t x, uint32_t y) { return (x * 15u) << 16 | (y * 50u) << 8 | ((x ^ y) * 9u); }),
  };
  std::vector<std::pair<std::string, int>> frames;
  std::vector<size_t> which;
  for (size_t i = 0; i < pages.size(); ++i) {
    for (int type : {12, 16}) {
      // Type 16 is tried with the two indexed pages only, so five files are written and which
      // holds 0, 0, 1, 1, 2.
      if (type == 16 && pages[i].BitsPerPixel == 24) continue;
      frames.push_back({Save(pages[i], type, "col-" + std::to_string(i) + "-" + std::to_string(type) + ".tif"), 0});
      which.push_back(i);
    }
  }
  std::vector<kt::Rgb> got = PillowBatch(frames);
  ASSERT_EQ(frames.size(), got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    KT_EXPECT_SAME_PIXELS(kt::PageToRgb(pages[which[i]]), got[i]) << frames[i].first;
    // The same file is read back by our own loader, so an error in the writer that the reader
    // mirrors is still caught by the Pillow comparison above.
    KT_EXPECT_SAME_PIXELS(kt::PageToRgb(pages[which[i]]), kt::LoadRgb(frames[i].first)) << frames[i].first;
  }
  // The pages are freed only now because the comparisons above still read their pixels.
  for (PageBitmap& p : pages) ImgFreePage(&p);
}

}  // namespace
