// Damaged files of every format: every prefix of a small valid file and a few
// hundred deterministic single-byte mutations of it must either load or fail
// with a result code, and every page that loads must be well formed. Run
// under the sanitizers this finds reads past a buffer that a clean failure
// would hide.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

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
      const std::string name = std::string(kFileTypes[type].shortName) + "-" + std::to_string(bpp);
      out.push_back({name, kt::SaveBytes(page, type, name)});
      ImgFreePage(&page);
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

// Rewrites a file in place: truncating a file to zero before rewriting it
// makes ext4 flush it on close, which for thousands of inputs costs far more
// than the loads.
void Overwrite(int fd, const Bytes& bytes) {
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), 0));
  ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(bytes.size())));
}

// Runs every damaged form of each sample; reports the faults.
void DamageAll(const std::vector<Sample>& samples) {
  const std::string path = kt::TempPath("damaged");
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  for (const Sample& s : samples) {
    ASSERT_FALSE(s.bytes.empty()) << s.name;
    SCOPED_TRACE(s.name);
    auto check = [&](const Bytes& bytes, const std::string& what) {
      Overwrite(fd, bytes);
      std::string fault = LoadAll(path);
      EXPECT_EQ("", fault) << what;
      return fault.empty();
    };
    // Every prefix up to 64 bytes (the headers), then steps through the rest.
    const size_t n = s.bytes.size();
    const size_t step = std::max<size_t>(1, n / 48);
    for (size_t len = 0; len < n; len += len < 64 ? 1 : step)
      if (!check(Bytes(s.bytes.begin(), s.bytes.begin() + static_cast<long>(len)), "cut to " + std::to_string(len)))
        break;
    // Mutations: half in the header, where the sizes and offsets are.
    kt::Lcg rng(static_cast<uint32_t>(n) * 2654435761u);
    const int mutations = n > 8192 ? 60 : 300;
    for (int i = 0; i < mutations; ++i) {
      Bytes m = s.bytes;
      const size_t at = (i & 1 ? rng.Next() % std::min<size_t>(n, 160) : rng.Next() % n);
      const uint8_t kTo[] = {0x00, 0xFF, 0x7F, 0x80};
      const uint32_t pick = rng.Next() >> 8;
      m[at] = pick % 3 == 0 ? kTo[(pick >> 4) % 4] : static_cast<uint8_t>(m[at] ^ (1 + pick % 255));
      if (!check(m, "byte " + std::to_string(at) + " set to " + std::to_string(m[at]))) break;
    }
  }
  close(fd);
}

TEST(Robustness, DamagedFilesOfEveryWrittenTypeFailCleanly) { DamageAll(WrittenSamples()); }

TEST(Robustness, DamagedPeerFilesFailCleanly) {
  std::vector<Sample> samples = CorpusSamples();
  ASSERT_GE(samples.size(), 10u);
  DamageAll(samples);
}

uint32_t Get16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Sets a tag of Korvel's (little-endian) TIFF directory to a LONG value.
void SetTiffTag(Bytes& b, uint32_t tag, uint32_t value) {
  const size_t ifd = b[4] | b[5] << 8 | b[6] << 16 | static_cast<size_t>(b[7]) << 24;
  for (size_t i = 0, n = Get16(b, ifd); i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (Get16(b, e) != tag) continue;
    kt::SetLe16(b, e + 2, 4);
    kt::SetLe32(b, e + 4, 1);
    kt::SetLe32(b, e + 8, value);
    return;
  }
  ADD_FAILURE() << "no tag " << tag;
}

// A small page saved, its header then made to claim a large page (within the
// page limits) whose rows the file cannot hold.
Bytes ClaimLargePage(int32_t type, uint32_t bpp, uint32_t w, uint32_t h) {
  PageBitmap page = bpp == 1    ? kt::MakeFaxLikePage(40, 8, 3)
                    : bpp == 24 ? kt::MakeRgbPage(9, 5, [](uint32_t x, uint32_t y) { return x * 999 + y; })
                                : kt::MakeIndexedPage(9, 5, bpp, std::vector<uint8_t>(768, 90),
                                                      [](uint32_t x, uint32_t) { return static_cast<uint8_t>(x); });
  Bytes b = kt::SaveBytes(page, type, "claim");
  ImgFreePage(&page);
  switch (type) {
    case FT_WIN_BMP: kt::SetLe32(b, 18, w), kt::SetLe32(b, 22, h); break;
    case FT_TARGA: kt::SetLe16(b, 12, w), kt::SetLe16(b, 14, h); break;
    case FT_PCX: {
      kt::SetLe16(b, 4, 0), kt::SetLe16(b, 6, 0), kt::SetLe16(b, 8, w - 1), kt::SetLe16(b, 10, h - 1);
      const uint32_t bpl = ((bpp == 1 ? (w + 7) / 8 : w) + 1) & ~1u;
      kt::SetLe16(b, 66, bpl);
      break;
    }
    default:
      SetTiffTag(b, 256, w), SetTiffTag(b, 257, h), SetTiffTag(b, 278, h);
      break;
  }
  return b;
}

// Where the file size shows that the rows cannot be there, the load fails
// with bad data before the page is allocated: with every block above 256 KB
// refused, the result is still -3, not -2.
TEST(Robustness, LargePageClaimedWithoutItsRowsFailsBeforeAllocating) {
  struct Case {
    int32_t type;
    uint32_t bpp, width, height;
  };
  const Case cases[] = {
      {FT_WIN_BMP, 1, 32767, 60000}, {FT_WIN_BMP, 8, 16000, 60000},  {FT_WIN_BMP, 24, 10000, 30000},
      {FT_TIFF_RAW, 1, 32767, 1000000}, {FT_TIFF_RAW, 8, 16000, 60000}, {FT_TIFF_RAW, 24, 10000, 30000},
      {FT_PCX, 1, 32767, 65535},       {FT_PCX, 8, 16000, 60000},      {FT_TARGA, 8, 16000, 60000},
      {FT_TARGA, 24, 10000, 30000},
  };
  for (const Case& k : cases) {
    const std::string path = kt::WriteTemp("claimed", ClaimLargePage(k.type, k.bpp, k.width, k.height));
    img::testing::FailAllocationsAbove(256 << 10);
    PageBitmap page{};
    FileInfo info{};
    const ImgResult r = kt::Load(path, page, 1, &info);
    img::testing::FailAllocationsAbove(0);
    EXPECT_EQ(IMG_BAD_DATA, r) << kFileTypes[k.type].shortName << " " << k.bpp << " bits, " << k.width << " x "
                               << k.height << " page " << info.PageCount;
    if (r == IMG_OK) ImgFreePage(&page);
  }
}

}  // namespace
