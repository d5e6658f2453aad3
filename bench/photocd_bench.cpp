// Loading a 3072 x 2048 Photo CD image (base image doubled twice plus the
// residuals of every row) as a colour and a grey page.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/imglib.h"

namespace {

// Packs bits from the top of each byte down, with no alignment between rows: a row's mark starts
// at the very next bit.
struct BitWriter {
  std::vector<uint8_t> out;
  uint64_t bits = 0;
  // Writes the low n bits of v, highest first. Put(6, 3) at bit 6 puts 11 at the end of the
  // current byte and 0 at the start of a new one.
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bits % 8 == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (bits % 8));
      ++bits;
    }
  }
  // Residual rows of small values: codes "0" (0), "10" (+1), "110" (-1).
  void Rows(uint32_t plane, uint32_t rows, uint32_t width, uint32_t step, uint32_t& seed) {
    for (uint32_t r = 0; r < rows; ++r) {
      // 23 ones and a zero. The residual codes never put more than two ones in a row, so they
      // cannot imitate this mark.
      Put(0xFFFFFE, 24);
      // The plane sits in the top two bits and the row number starts at bit 1: plane 2, r = 3 and
      // step 2 give 0x800C.
      Put(plane << 14 | (r * step) << 1, 16);
      for (uint32_t x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // Half of the values are 0, and a quarter each +1 and -1.
        uint32_t k = seed >> 30;
        if (k < 2) Put(0, 1); else if (k == 2) Put(2, 2); else Put(6, 3);
      }
    }
  }
  // Closes with a mark whose row number is one past the last row.
  void End(uint32_t height) {
    Put(0xFFFFFE, 24);
    Put(height << 1, 16);
  }
};

const std::vector<uint8_t> kTable = {2, 0, 0x00, 0x00, 0, 1, 0x80, 0x00, 1, 2, 0xC0, 0x00, 0xFF};

std::string MakePack() {
  std::vector<uint8_t> f(0xC2800);
  std::memcpy(&f[2048], "PCD_IPI", 7);
  // A full plane of 768 x 512 and two quarter-size ones, 589824 bytes, ending at 0xC0000, below
  // the table.
  for (size_t i = 0x30000; i < 0x30000 + 768 * 512 * 3 / 2; ++i) f[i] = static_cast<uint8_t>(60 + (i * 7) % 120);
  std::copy(kTable.begin(), kTable.end(), f.begin() + 0xC2000);
  uint32_t seed = 1;
  BitWriter w4;
  w4.Rows(0, 1024, 1536, 1, seed);
  w4.End(1024);
  f.insert(f.end(), w4.out.begin(), w4.out.end());
  // Rounds up to a 2048-byte boundary; an exact multiple stays as it is.
  size_t sector = (f.size() + 2047) / 2048 * 2048;
  f.resize(sector + 14 * 2048);
  // One table for each plane, 13 bytes apart, which must match the size of kTable.
  for (int t = 0; t < 3; ++t) std::copy(kTable.begin(), kTable.end(), f.begin() + sector + 12 * 2048 + 13 * t);
  BitWriter w16;
  w16.Rows(0, 2048, 3072, 1, seed);
  // Planes 2 and 1 have half the rows, so a step of 2 numbers them 0, 2 up to 2046 on the
  // full-height scale.
  w16.Rows(2, 1024, 1536, 2, seed);
  w16.Rows(1, 1024, 1536, 2, seed);
  w16.End(2048);
  f.insert(f.end(), w16.out.begin(), w16.out.end());
  char name[] = "/tmp/kvbench-pcd-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0 || write(fd, f.data(), f.size()) != static_cast<ssize_t>(f.size())) std::abort();
  close(fd);
  // Static because the exit handler cannot capture. It is constructed before the handler is
  // registered, so the handler runs before the string is destroyed.
  static std::string made = name;
  std::atexit([] { unlink(made.c_str()); });
  return name;
}

const std::string& Pack() {
  static const std::string path = MakePack();
  return path;
}

void LoadWithOption(benchmark::State& state, uint32_t option) {
  FileInfo info{};
  std::strncpy(info.FileName, Pack().c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK) state.SkipWithError("query failed");
  for (auto _ : state) {
    PageBitmap page{};
    // Width carries the load option in, so it is set again on a fresh page for each load.
    page.Width = option;
    if (ImgLoadPage(&info, &page) != IMG_OK) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(page.Bits);
    ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
}

// 0x14 and 0x04 differ only in the 0x10 bit, which selects colour.
void BM_PhotoCd16BaseColour(benchmark::State& state) { LoadWithOption(state, 0x14); }
void BM_PhotoCd16BaseGrey(benchmark::State& state) { LoadWithOption(state, 0x04); }
void BM_PhotoCdBaseColour(benchmark::State& state) { LoadWithOption(state, 0x12); }
BENCHMARK(BM_PhotoCd16BaseColour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoCd16BaseGrey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoCdBaseColour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
