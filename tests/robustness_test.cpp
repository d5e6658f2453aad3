// Damaged files of every format: every prefix of a small valid file and a few
// hundred deterministic single-byte mutations of it must either load or fail
// with a result code, and every page that loads must be well formed. Run
// under the sanitizers this finds reads past a buffer that a clean failure
// would hide.
#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/filetypes.h"
#include "core/lines.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Sample {
  std::string name;
  Bytes bytes;
};

// Why a loaded page is not well formed, or "".
std::string PageFault(const PageBitmap& p) {
  if (p.Width == 0 || p.Height == 0) return "empty page";
  if (p.BitsPerPixel == 1) {
    if (!p.PaletteOrLines || !p.Bits) return "no line table";
    for (uint32_t y = 0; y < p.Height; ++y) {
      const uint8_t* r = PageLines(p)[y];
      if (!r) return "line " + std::to_string(y) + " missing";
      uint64_t pos = 0;
      for (uint32_t codes = 0;; codes += 2) {
        pos += img::GetRun(r);
        if (*r == 0 || codes > p.Width + 4) break;
        pos += img::GetRun(r);
      }
      if (pos != p.Width) return "line " + std::to_string(y) + " adds up to " + std::to_string(pos);
    }
    return "";
  }
  if (p.BitsPerPixel != 4 && p.BitsPerPixel != 8 && p.BitsPerPixel != 24)
    return "depth " + std::to_string(p.BitsPerPixel);
  if (!p.Bits) return "no pixels";
  if (p.BitsPerPixel != 24 && !p.PaletteOrLines) return "no palette";
  // Touch every byte, so that a buffer shorter than its rows is caught.
  const size_t bytes = size_t{img::RowStrideFor(p.Width, p.BitsPerPixel)} * p.Height;
  volatile uint8_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum = static_cast<uint8_t>(sum + p.Bits[i]);
  if (p.PaletteOrLines)
    for (size_t i = 0; i < 768; ++i) sum = static_cast<uint8_t>(sum + PagePalette(p)[i]);
  return "";
}

// Loads every page (up to a bound) of one damaged file; returns "" or what
// went wrong.
std::string LoadAll(const std::string& path) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  ImgResult r = ImgQueryFile(&info);
  std::string fault;
  if (r < -9 || r > 0) fault = "query returned " + std::to_string(r);
  for (int p = 1; r == IMG_OK && fault.empty() && p <= std::min(info.PageCount, 4); ++p) {
    info.CurrentPage = p;
    PageBitmap page{};
    ImgResult lr = ImgLoadPage(&info, &page);
    if (lr < -9 || lr > 0) fault = "page " + std::to_string(p) + " returned " + std::to_string(lr);
    if (lr == IMG_OK) {
      std::string why = PageFault(page);
      if (!why.empty()) fault = "page " + std::to_string(p) + ": " + why;
      ImgFreePage(&page);
    }
  }
  ImgFreePageTable(&info);
  return fault;
}

// One small page of each writable type, at every depth the type accepts.
std::vector<Sample> WrittenSamples() {
  std::vector<Sample> out;
  const std::string path = kt::TempPath("written");
  std::vector<uint8_t> palette(768);
  for (size_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  for (int32_t type = 0; type < kSaveTypeCount; ++type) {
    for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
      if (!SaveDepthAllowed(type, bpp)) continue;
      PageBitmap page;
      if (bpp == 1)
        page = kt::MakeFaxLikePage(IsFaxType(type) ? kFaxWidth : 77, 12, 5);
      else if (bpp == 24)
        page = kt::MakeRgbPage(29, 11, [](uint32_t x, uint32_t y) { return (x * 40) << 16 | (y * 23) << 8 | (x ^ y) * 9; });
      else
        page = kt::MakeIndexedPage(29, 11, bpp, palette, [bpp](uint32_t x, uint32_t y) {
          return static_cast<uint8_t>((x / 3 + y * 5) % (1u << bpp));
        });
      page.XResolution = page.YResolution = 200;
      const ImgResult r = ImgSavePage(path.c_str(), &page, type);
      ImgFreePage(&page);
      // A writer still missing (-5) leaves its type to the peer files.
      if (r == IMG_UNSUPPORTED_COMPRESSION) continue;
      EXPECT_EQ(IMG_OK, r) << kFileTypes[type].shortName << " " << bpp;
      out.push_back({std::string(kFileTypes[type].shortName) + "-" + std::to_string(bpp), kt::ReadBytes(path)});
    }
  }
  return out;
}

// The peer-made seed files of the loader's fuzz corpus: multi-page TIFF, DCX
// and IOCA files, FLIC, Photo CD, OS/2 bitmaps and the types Korvel only reads.
std::vector<Sample> CorpusSamples() {
  std::vector<Sample> out;
  const std::string dir = std::string(KORVEL_SOURCE_DIR) + "/fuzz/corpus/load";
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') out.push_back({e->d_name, kt::ReadBytes(dir + "/" + e->d_name)});
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return out;
}

// Runs every damaged form of each sample; reports the faults.
void DamageAll(const std::vector<Sample>& samples) {
  const std::string path = kt::TempPath("damaged");
  for (const Sample& s : samples) {
    ASSERT_FALSE(s.bytes.empty()) << s.name;
    SCOPED_TRACE(s.name);
    auto check = [&](const Bytes& bytes, const std::string& what) {
      kt::WriteBytes(path, bytes);
      std::string fault = LoadAll(path);
      EXPECT_EQ("", fault) << what;
      return fault.empty();
    };
    // Every header byte cut off, then steps through the rest.
    const size_t n = s.bytes.size();
    const size_t step = std::max<size_t>(1, n / 48);
    for (size_t len = 0; len < n; len += len < 64 ? 1 : step)
      if (!check(Bytes(s.bytes.begin(), s.bytes.begin() + static_cast<long>(len)), "cut to " + std::to_string(len)))
        break;
    // Mutations: half in the header, where the sizes and offsets are.
    kt::Lcg rng(static_cast<uint32_t>(n) * 2654435761u);
    const int mutations = n > 8192 ? 60 : 200;
    for (int i = 0; i < mutations; ++i) {
      Bytes m = s.bytes;
      const size_t at = (i & 1 ? rng.Next() % std::min<size_t>(n, 160) : rng.Next() % n);
      const uint8_t kTo[] = {0x00, 0xFF, 0x7F, 0x80};
      const uint32_t pick = rng.Next() >> 8;
      m[at] = pick % 3 == 0 ? kTo[(pick >> 4) % 4] : static_cast<uint8_t>(m[at] ^ (1 + pick % 255));
      if (!check(m, "byte " + std::to_string(at) + " set to " + std::to_string(m[at]))) break;
    }
  }
}

TEST(Robustness, DamagedFilesOfEveryWrittenTypeFailCleanly) { DamageAll(WrittenSamples()); }

TEST(Robustness, DamagedPeerFilesFailCleanly) {
  std::vector<Sample> samples = CorpusSamples();
  ASSERT_GE(samples.size(), 10u);
  DamageAll(samples);
}

}  // namespace
