// ImgDescribePage against ImgLoadPage: the same size, depth, resolution and
// type for every page that loads, the same refusal for every header that
// does not, and no page memory taken on the way.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/filetypes.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// One file to compare; `option` goes into the page record's Width as the
// caller's option word (Photo CD resolution and colour).
struct Fixture {
  std::string path;
  uint32_t option = 0;
};

struct Outcome {
  ImgResult result;
  PageBitmap page{};
  int32_t fileType = -1;
};

Outcome Read(ImgResult (*entry)(FileInfo*, PageBitmap*), FileInfo info, int pageNo, uint32_t option) {
  Outcome o;
  info.CurrentPage = pageNo;
  o.page.Width = option;
  const void* table = info.PageTable;
  o.result = entry(&info, &o.page);
  o.fileType = info.FileType;
  if (info.PageTable != table) ImgFreePageTable(&info);
  return o;
}

std::string Fields(const Outcome& o) {
  std::ostringstream s;
  s << "result " << o.result;
  if (o.result == IMG_OK)
    s << ", type " << o.fileType << ", " << o.page.Width << " x " << o.page.Height << " x " << o.page.BitsPerPixel
      << ", " << o.page.XResolution << " x " << o.page.YResolution << " dpi";
  return s.str();
}

// Empty when the description of the page agrees with its load; records the
// type of every page that loaded in `typesLoaded`.
std::string Disagreement(const Fixture& f, int pageNo, std::set<int32_t>& typesLoaded) {
  FileInfo info{};
  std::strncpy(info.FileName, f.path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK || pageNo > info.PageCount) {
    ImgFreePageTable(&info);
    return "";
  }
  Outcome loaded = Read(ImgLoadPage, info, pageNo, f.option);
  Outcome described = Read(ImgDescribePage, info, pageNo, f.option);
  ImgFreePageTable(&info);
  std::string problem;
  if (described.page.Bits || described.page.PaletteOrLines) problem = "the description holds page memory";
  if (loaded.result == IMG_OK) {
    typesLoaded.insert(loaded.fileType);
    const PageBitmap& a = loaded.page;
    const PageBitmap& b = described.page;
    if (described.result != IMG_OK || described.fileType != loaded.fileType || a.Width != b.Width ||
        a.Height != b.Height || a.BitsPerPixel != b.BitsPerPixel || a.XResolution != b.XResolution ||
        a.YResolution != b.YResolution)
      problem = "fields differ";
    ImgFreePage(&loaded.page);
  } else if (described.result != loaded.result) {
    // Only what lies in the pixel data may go unnoticed.
    const bool inThePixels = loaded.result == IMG_BAD_DATA || loaded.result == IMG_NO_MEMORY;
    if (!(inThePixels && described.result == IMG_OK)) problem = "refusals differ";
  }
  if (problem.empty()) return "";
  return f.path + " page " + std::to_string(pageNo) + " option " + std::to_string(f.option) + ": " + problem +
         "; load " + Fields(loaded) + ", describe " + Fields(described);
}

// Small pages written by our own writers: every writable type at every
// depth it takes, and the fax types also at low resolution (whose lines the
// load doubles).
std::vector<Fixture> WrittenFixtures() {
  std::vector<Fixture> list;
  for (int32_t type = 0; type < kSaveTypeCount; ++type) {
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
      if (!SaveDepthAllowed(type, bpp)) continue;
      const uint32_t w = IsFaxType(type) ? kFaxWidth : 37, h = 23;
      for (uint32_t yRes : {200u, 98u}) {
        if (yRes == 98 && bpp != 1) continue;
        PageBitmap page;
        if (bpp == 1) {
          page = kt::MakeOneBitPage(w, h, [](uint32_t x, uint32_t y) { return (x * 7 + y * 3) % 11 == 0; });
        } else if (bpp == 24) {
          page = kt::MakeRgbPage(w, h, [](uint32_t x, uint32_t y) { return x * 0x10203u ^ y * 0x30201u; });
        } else {
          page = kt::MakeIndexedPage(w, h, bpp, kt::RandomPalette(bpp),
                                     [bpp](uint32_t x, uint32_t y) { return static_cast<uint8_t>((x + 3 * y) % (1u << bpp)); });
        }
        page.XResolution = 204;
        page.YResolution = yRes;
        const std::string name = "written-" + std::to_string(type) + "-" + std::to_string(bpp) + "-" + std::to_string(yRes);
        kt::SaveBytes(page, type, name);
        ImgFreePage(&page);
        list.push_back({kt::TempPath(name)});
      }
    }
  }
  return list;
}

// Photo CD image packs (each turn of the attribute byte, at the base
// resolutions, grey and colour; the higher ones the pack does not hold) and
// an overview pack with a turned thumbnail.
std::vector<Fixture> PhotoCdFixtures() {
  std::vector<Fixture> list;
  for (uint8_t attribute = 0; attribute < 4; ++attribute) {
    Bytes pack(0x30000 + 768 * 512 * 3 / 2, 0x80);
    std::memcpy(pack.data() + 2048, "PCD_IPI", 7);
    pack[0xE02] = attribute;
    const std::string path = kt::WriteTemp("pack-" + std::to_string(attribute) + ".pcd", pack);
    for (uint32_t option : {0x00u, 0x01u, 0x02u, 0x03u, 0x10u, 0x12u, 0x14u}) list.push_back({path, option});
  }
  Bytes overview(0x2800 + 2 * 36864, 0x80);
  std::memcpy(overview.data(), "PCD_OPA", 7);
  overview[11] = 2;
  overview[13] = 1;  // the second thumbnail is turned
  const std::string path = kt::WriteTemp("overview.pcd", overview);
  for (uint32_t option : {0x00u, 0x10u}) list.push_back({path, option});
  return list;
}

// Every seed of the reader fuzz targets: files of every readable type written
// by the peers and by hand, broken ones among them.
std::vector<Fixture> SeedFixtures() {
  std::vector<Fixture> list;
  for (const char* dir : {"load", "tiff", "gif", "pcx", "targa", "flic", "ioca", "faxfile", "save"}) {
    const fs::path at = fs::path(KORVEL_SOURCE_DIR) / "fuzz" / "corpus" / dir;
    if (!fs::is_directory(at)) continue;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(at))
      if (e.is_regular_file()) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) list.push_back({n});
  }
  return list;
}

TEST(Describe, AgreesWithTheLoadOfEveryPage) {
  std::vector<Fixture> all = WrittenFixtures();
  for (auto* more : {PhotoCdFixtures, SeedFixtures})
    for (Fixture& f : more()) all.push_back(f);
  std::set<int32_t> typesLoaded;
  for (const Fixture& f : all)
    for (int pageNo = 1; pageNo <= 3; ++pageNo) {
      std::string problem = Disagreement(f, pageNo, typesLoaded);
      EXPECT_EQ("", problem);
    }
  // The fixtures reach every reader.
  for (int32_t type = 0; type < kFileTypeCount; ++type) EXPECT_TRUE(typesLoaded.count(type)) << "no page of type " << type;
}

// A GIF of one small 8-bit image whose descriptor then claims `w` x `h`; its
// data ends long before such a page does (the load keeps what there is).
std::string GifClaiming(const std::string& name, uint32_t w, uint32_t h) {
  PageBitmap page = kt::MakeIndexedPage(16, 16, 8, kt::RandomPalette(5), [](uint32_t x, uint32_t y) {
    return static_cast<uint8_t>(x * 16 + y);
  });
  Bytes f = kt::SaveBytes(page, FT_GIF, name);
  ImgFreePage(&page);
  size_t at = 13 + ((f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0);
  while (at < f.size() && f[at] == 0x21) {
    at += 2;
    while (at < f.size() && f[at] != 0) at += f[at] + 1u;
    ++at;
  }
  EXPECT_LT(at + 10, f.size());
  kt::SetLe16(f, 6, w);
  kt::SetLe16(f, 8, h);
  kt::SetLe16(f, at + 5, w);
  kt::SetLe16(f, at + 7, h);
  return kt::WriteTemp(name, f);
}

TEST(Describe, TakesNoPageMemory) {
  constexpr size_t kLimit = 1 << 20;  // well above the I/O buffer, far below any of these pages
  Bytes pack(0xC2000 + 2048, 0x80);  // holds the 4base tables' place: 1536 x 1024 may be asked for
  std::memcpy(pack.data() + 2048, "PCD_IPI", 7);
  struct Case {
    std::string what;
    Fixture file;
    uint32_t width, height, bpp;
  };
  const Case cases[] = {
      {"8-bit GIF of 16000 x 16000", {GifClaiming("huge.gif", 16000, 16000)}, 16000, 16000, 8},
      {"G4 TIFF of 32767 x 1048575",
       {std::string(KORVEL_SOURCE_DIR) + "/fuzz/corpus/tiff/claims-huge-g4-page.tif"},
       32767,
       1048575,
       1},
      {"colour Photo CD at 4base", {kt::WriteTemp("4base.pcd", pack), 0x13}, 1536, 1024, 24},
  };
  for (const Case& c : cases) {
    FileInfo info{};
    std::strncpy(info.FileName, c.file.path.c_str(), kMaxPathLength);
    ASSERT_EQ(IMG_OK, ImgQueryFile(&info)) << c.what;
    info.CurrentPage = 1;
    img::testing::FailAllocationsAbove(kLimit);
    PageBitmap page{};
    page.Width = c.file.option;
    EXPECT_EQ(IMG_OK, ImgDescribePage(&info, &page)) << c.what;
    PageBitmap loaded{};
    loaded.Width = c.file.option;
    EXPECT_EQ(IMG_NO_MEMORY, ImgLoadPage(&info, &loaded)) << c.what << ": the load does need the memory";
    img::testing::FailAllocationsAbove(0);
    EXPECT_EQ(c.width, page.Width) << c.what;
    EXPECT_EQ(c.height, page.Height) << c.what;
    EXPECT_EQ(c.bpp, page.BitsPerPixel) << c.what;
    EXPECT_EQ(nullptr, page.Bits) << c.what;
    EXPECT_EQ(nullptr, page.PaletteOrLines) << c.what;
    ImgFreePageTable(&info);
  }
}

}  // namespace
