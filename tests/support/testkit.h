// Shared helpers of the tests: temporary files, oracle tools, page builders
// and pixel comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/imglib.h"

namespace kt {

// A fresh directory for this test; removed when the process ends.
std::string TempDir();
std::string TempPath(const std::string& name);

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes `bytes` to TempPath(name); returns the path.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);
// `a` followed by `b`, for building files from pieces.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// Little-endian values at `at` of bytes that already reach that far.
void SetLe16(std::vector<uint8_t>& b, size_t at, uint32_t v);
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v);
// Little-endian values appended.
void PutLe16(std::vector<uint8_t>& b, uint32_t v);
void PutLe32(std::vector<uint8_t>& b, uint32_t v);

// Runs a shell command; returns its exit status. Output goes to the test log.
int Run(const std::string& command);
// Runs a command and returns its standard output.
std::string Capture(const std::string& command);
bool HaveTool(const std::string& tool);
// Quotes a path for the shell.
std::string Q(const std::string& s);

// The Python that has Debian's Pillow.
constexpr const char* kPython = "/usr/bin/python3";
bool HavePillow();

// Oracle tools: a missing one fails the test in CI and skips it elsewhere.
#define KT_REQUIRE_TOOL(tool)                                                  \
  do {                                                                         \
    if (!::kt::HaveTool(tool)) {                                               \
      if (::kt::InCi()) FAIL() << "oracle tool missing in CI: " << (tool);     \
      GTEST_SKIP() << "oracle tool missing: " << (tool);                      \
    }                                                                          \
  } while (0)
#define KT_REQUIRE_PILLOW()                                                    \
  do {                                                                         \
    if (!::kt::HavePillow()) {                                                 \
      if (::kt::InCi()) FAIL() << "Pillow missing in CI";                      \
      GTEST_SKIP() << "Pillow missing";                                        \
    }                                                                          \
  } while (0)
bool InCi();

// Pixels as RGB triples, top row first.
struct Rgb {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> px;  // 3 bytes per pixel, R G B
  uint8_t* at(uint32_t x, uint32_t y) { return &px[(size_t{y} * width + x) * 3]; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &px[(size_t{y} * width + x) * 3]; }
};
// Reads a binary PPM (P6) or PGM (P5).
Rgb ReadPnm(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> WritePpm(const Rgb& img);
// Decodes with Pillow (frame `frame`, 0-based) to RGB.
Rgb PillowDecode(const std::string& path, int frame = 0);
// Decodes many files with one Pillow run (frame 0 of each).
std::vector<Rgb> PillowDecodeAll(const std::vector<std::string>& paths);
// Decodes with ImageMagick's convert (frame index in brackets).
Rgb MagickDecode(const std::string& path, int frame = 0);
// Expands a page of any depth to RGB (1-bit: white/black).
Rgb PageToRgb(const PageBitmap& page);
// Describes the first difference, or returns "" when equal.
std::string Diff(const Rgb& a, const Rgb& b);
#define KT_EXPECT_SAME_PIXELS(a, b) EXPECT_EQ("", ::kt::Diff((a), (b)))

// Loads page `pageNo` of a file; returns the result code.
ImgResult Load(const std::string& path, PageBitmap& page, int pageNo = 1, FileInfo* infoOut = nullptr);
// Loads page `pageNo` and frees it again; returns the result code.
ImgResult LoadResult(const std::string& path, int pageNo = 1);
// Loads page 1 with only the I/O buffer allowed to be allocated (detection runs
// inside the load), so that any page allocation fails with -2.
ImgResult LoadWithOneAllocation(const std::string& path);
// LoadResult with every allocation after the first n refused.
ImgResult LoadResultAfterAllocations(const std::string& path, long n, int pageNo = 1);
// Loads the page `info` names with the first n allocations refused, for
// n = 0, 1, ... until it loads; every refused try must end with -2. Returns
// the number of refused tries (-1 after any other result), the loaded page
// in `page`.
long LoadRefusingEachAllocation(FileInfo& info, PageBitmap& page);
// Saves a page as `type` to TempPath(name); returns the file's bytes.
std::vector<uint8_t> SaveBytes(PageBitmap& page, int32_t type, const std::string& name);
// Loads and expands, failing the test on a load error.
Rgb LoadRgb(const std::string& path, int pageNo = 1);

// Page builders (freed with ImgFreePage).
PageBitmap MakeOneBitPage(uint32_t w, uint32_t h, const std::function<bool(uint32_t x, uint32_t y)>& black);
PageBitmap MakeIndexedPage(uint32_t w, uint32_t h, uint32_t bpp, const std::vector<uint8_t>& bgrPalette,
                           const std::function<uint8_t(uint32_t x, uint32_t y)>& index);
PageBitmap MakeRgbPage(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t x, uint32_t y)>& rgb);
// Builds a page from RGB pixels at the given depth (1: black where not white;
// 8: palette of the distinct colours, at most 256).
PageBitmap PageFromRgb(const Rgb& img, uint32_t bpp);
// A deterministic pseudo-random generator for test data.
struct Lcg {
  uint32_t s;
  explicit Lcg(uint32_t seed) : s(seed) {}
  uint32_t Next() { return s = s * 1664525u + 1013904223u; }
};
// Bits, most significant first, for hand-made coded data.
struct BitWriter {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  // The low n bits of v, the highest first.
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
  }
};
// 768 pseudo-random palette bytes.
std::vector<uint8_t> RandomPalette(uint32_t seed);
// Typical page content: text-like strokes (fax) or dither noise.
PageBitmap MakeFaxLikePage(uint32_t w, uint32_t h, uint32_t seed, bool dithered = false);
// A photograph as a fax machine sends it in halftone mode: a 4 x 4 ordered
// (Bayer) dither of smooth shading, whose lines change colour at almost every
// other pixel in a few repeating patterns.
PageBitmap MakeHalftonePage(uint32_t w, uint32_t h, uint32_t seed);

// Runs kvconv with the given arguments; returns the exit status.
int Kvconv(const std::string& args, std::string* output = nullptr);

}  // namespace kt
