// Uncompressed rows of a kilobyte and more move straight between the file
// and the page (BMP, Targa, TIFF), RGB rows with red and blue exchanged on
// the way (eight pixels at a time). The pixels must survive both directions and both row orders, in
// pages of more rows than one read or write call takes, and a failing write
// must still end the save.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/palette.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kHeight = 1100;

struct Form {
  int32_t type;
  uint32_t bpp;
  uint32_t width;  // rows of 1050 to 1500 bytes, some with padding in BMP files
  const char* ext;
};

const Form kForms[] = {
    {FT_WIN_BMP, 24, 401, "bmp"},   {FT_WIN_BMP, 8, 1500, "bmp"},   {FT_WIN_BMP, 4, 2101, "bmp"},
    {FT_OS2_BMP12, 24, 401, "bmp"}, {FT_OS2_BMP20, 8, 1499, "bmp"}, {FT_TARGA, 24, 401, "tga"},
    {FT_TARGA, 8, 1500, "tga"},     {FT_TIFF_RAW, 24, 401, "tif"},  {FT_TIFF_RAW, 8, 1500, "tif"},
    {FT_TIFF_RAW, 4, 2101, "tif"},
};

PageBitmap WidePage(uint32_t bpp, uint32_t width) {
  if (bpp == 24)
    return kt::MakeRgbPage(width, kHeight, [](uint32_t x, uint32_t y) { return (x * 2654435761u) ^ (y * 40503u); });
  return kt::MakeIndexedPage(width, kHeight, bpp, kt::RandomPalette(7), [bpp](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 13 + ((x * y) >> 5)) & ((1u << bpp) - 1));
  });
}

// Rows swap eight triples at a time as words: every count, copied and in
// place, against the triples reversed one by one.
TEST(WideRows, RedAndBlueTradePlacesAtEveryCount) {
  std::vector<uint32_t> counts(41);
  for (uint32_t n = 0; n < counts.size(); ++n) counts[n] = n;
  for (uint32_t n : counts) {
    Bytes from(3 * n + 8), expect(3 * n + 8, 0xEE);
    for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i * 5 + 1);
    for (uint32_t k = 0; k < n; ++k) {
      expect[3 * k] = from[3 * k + 2];
      expect[3 * k + 1] = from[3 * k + 1];
      expect[3 * k + 2] = from[3 * k];
    }
    Bytes copied(3 * n + 8, 0xEE);
    img::SwapRedBlue(from.data(), n, copied.data());
    EXPECT_EQ(copied, expect) << n << " triples copied";  // nothing written past the triples
    Bytes inPlace = from;
    img::SwapRedBlue(inPlace.data(), n, inPlace.data());
    std::copy(from.begin() + 3 * n, from.end(), expect.begin() + 3 * n);
    EXPECT_EQ(inPlace, expect) << n << " triples in place";
  }
}

std::string Name(const Form& f, const char* what) {
  return std::string(what) + "-" + std::to_string(f.type) + "-" + std::to_string(f.bpp) + "." + f.ext;
}

TEST(WideRows, OurFilesLoadBackAndInPillow) {
  std::vector<std::string> paths;
  std::vector<kt::Rgb> expected;
  for (const Form& f : kForms) {
    PageBitmap page = WidePage(f.bpp, f.width);
    expected.push_back(kt::PageToRgb(page));
    paths.push_back(kt::TempPath(Name(f, "ours")));
    ASSERT_EQ(ImgSavePage(paths.back().c_str(), &page, f.type), IMG_OK) << paths.back();
    ImgFreePage(&page);
    KT_EXPECT_SAME_PIXELS(kt::LoadRgb(paths.back()), expected.back()) << paths.back();
  }
  if (!kt::HavePillow()) return;
  // Pillow does not read OS/2 2.0 bitmaps.
  std::vector<std::string> forPillow;
  std::vector<kt::Rgb> expectPillow;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (kForms[i].type == FT_OS2_BMP20) continue;
    forPillow.push_back(paths[i]);
    expectPillow.push_back(expected[i]);
  }
  std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(forPillow);
  ASSERT_EQ(pillow.size(), forPillow.size());
  for (size_t i = 0; i < forPillow.size(); ++i) KT_EXPECT_SAME_PIXELS(pillow[i], expectPillow[i]) << forPillow[i];
}

// The same file with its rows in the other order and the header flag that
// says so: a negative BMP height, or Targa's top-left origin bit cleared.
Bytes OtherRowOrder(const Bytes& file, size_t dataAt, size_t rowBytes) {
  Bytes out(file.begin(), file.begin() + static_cast<ptrdiff_t>(dataAt));
  for (uint32_t r = kHeight; r-- > 0;) {
    auto row = file.begin() + static_cast<ptrdiff_t>(dataAt + r * rowBytes);
    out.insert(out.end(), row, row + static_cast<ptrdiff_t>(rowBytes));
  }
  if (file[0] == 'B') {
    kt::SetLe32(out, 22, static_cast<uint32_t>(-static_cast<int32_t>(kHeight)));
  } else {
    out[17] &= static_cast<uint8_t>(~0x20);
  }
  return out;
}

TEST(WideRows, BothRowOrdersLoad) {
  struct Case {
    int32_t type;
    uint32_t bpp, width;
    size_t dataAt, rowBytes;
  } cases[] = {
      {FT_WIN_BMP, 24, 401, 54, 1204},
      {FT_WIN_BMP, 8, 1500, 54 + 1024, 1500},
      {FT_TARGA, 24, 401, 18, 1203},
      {FT_TARGA, 8, 1500, 18 + 768, 1500},
  };
  for (const Case& c : cases) {
    PageBitmap page = WidePage(c.bpp, c.width);
    kt::Rgb expect = kt::PageToRgb(page);
    Bytes ours = kt::SaveBytes(page, c.type, "order-" + std::to_string(c.type) + "-" + std::to_string(c.bpp));
    ImgFreePage(&page);
    ASSERT_EQ(ours.size(), c.dataAt + kHeight * c.rowBytes);
    const std::string other = kt::WriteTemp("other-" + std::to_string(c.type) + "-" + std::to_string(c.bpp) +
                                                (c.type == FT_WIN_BMP ? ".bmp" : ".tga"),
                                            OtherRowOrder(ours, c.dataAt, c.rowBytes));
    KT_EXPECT_SAME_PIXELS(kt::LoadRgb(other), expect) << other;
  }
}

TEST(WideRows, PeerFilesLoadPixelExact) {
  KT_REQUIRE_PILLOW();
  const std::string d = kt::TempDir();
  const std::string py = R"(
import sys
from PIL import Image
d = sys.argv[1]
im = Image.new('RGB', (401, 1100))
im.putdata([((x * 7 + y) % 256, (y * 5 + x) % 256, (x * y) % 256) for y in range(1100) for x in range(401)])
im.save(d + '/rgb.bmp'); im.save(d + '/rgb.tga'); im.save(d + '/rgb.tif')
p = im.resize((1500, 1100)).quantize(256)
p.save(d + '/p.bmp'); p.save(d + '/p.tga'); p.save(d + '/p.tif')
)";
  kt::WriteBytes(d + "/make.py", Bytes(py.begin(), py.end()));
  ASSERT_EQ(0, kt::Run(std::string(kt::kPython) + " " + kt::Q(d + "/make.py") + " " + kt::Q(d)));
  std::vector<std::string> names = {"rgb.bmp", "rgb.tga", "rgb.tif", "p.bmp", "p.tga", "p.tif"};
  // Strips of 7 rows, so that strips end inside the read chunks at many
  // places; PackBits strips of 100 rows, so that codes are cut by the ends
  // of the read chunks.
  if (kt::HaveTool("tiffcp")) {
    for (const char* n : {"rgb", "p"}) {
      for (const char* form : {"none -r 7", "packbits -r 100"}) {
        const std::string out = std::string(n) + "-" + std::string(form).substr(0, 4) + ".tif";
        ASSERT_EQ(0, kt::Run(std::string("tiffcp -c ") + form + " " + kt::Q(d + "/" + n + ".tif") + " " + kt::Q(d + "/" + out)));
        names.push_back(out);
      }
    }
  }
  std::vector<std::string> paths;
  for (const std::string& n : names) paths.push_back(d + "/" + n);
  std::vector<kt::Rgb> pillow = kt::PillowDecodeAll(paths);
  ASSERT_EQ(pillow.size(), paths.size());
  for (size_t i = 0; i < paths.size(); ++i) KT_EXPECT_SAME_PIXELS(kt::LoadRgb(paths[i]), pillow[i]) << names[i];
}

TEST(WideRows, CutFilesFailAsBadData) {
  for (const Form& f : kForms) {
    PageBitmap page = WidePage(f.bpp, f.width);
    Bytes file = kt::SaveBytes(page, f.type, Name(f, "whole"));
    ImgFreePage(&page);
    // The BMP and TIFF writers put the pixels last; the Targa writer too.
    file.resize(file.size() - 100);
    EXPECT_EQ(IMG_BAD_DATA, kt::LoadResult(kt::WriteTemp(Name(f, "cut"), file))) << Name(f, "cut");
  }
}

// Files may grow to `bytes` while it lives: the write that crosses the limit
// comes up short and the next one fails, as on a disk that fills up.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = {bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

TEST(WideRows, FailingWritesEndTheSaveAndLeaveNoFile) {
  for (const Form& f : kForms) {
    PageBitmap page = WidePage(f.bpp, f.width);
    const std::string limited = kt::TempPath(Name(f, "limit"));
    {
      FileSizeLimit limit(300001);  // inside the rows, not on a row boundary
      EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(limited.c_str(), &page, f.type)) << limited;
    }
    EXPECT_TRUE(kt::ReadBytes(limited).empty()) << limited;
    const std::string budget = kt::TempPath(Name(f, "budget"));
    img::testing::FailWritesAfter(300000);
    EXPECT_EQ(IMG_IO_ERROR, ImgSavePage(budget.c_str(), &page, f.type)) << budget;
    img::testing::FailWritesAfter(-1);
    EXPECT_TRUE(kt::ReadBytes(budget).empty()) << budget;
    ImgFreePage(&page);
  }
}

}  // namespace
