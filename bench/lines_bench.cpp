// Packed 1-bit rows into run lines (PackedToRunLine), the step every reader
// of packed rows (BMP, PCX, plain, PackBits and LZW TIFF, GIF) takes per row:
// on the text-like fax pages of the LZW benchmarks (all rows, and only those
// that differ from the row above), on the rows of a scanned letter that
// differ from the row above and on a dithered page.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/lines.h"
#include "lzw_bench_support.h"

namespace {

struct Rows {
  uint32_t width = 0, rowBytes = 0, count = 0;
  std::vector<uint8_t> bits;
  size_t changes = 0;
};

void AddPage(Rows& r, const PageBitmap& p) {
  r.width = p.Width;
  r.rowBytes = (p.Width + 7) / 8;
  for (uint32_t y = 0; y < p.Height; ++y) {
    size_t at = r.bits.size();
    r.bits.resize(at + r.rowBytes, 0xFF);
    img::ExpandRunLine(PageLines(p)[y], &r.bits[at], r.width);
  }
  r.count += p.Height;
}

Rows FaxRows() {
  Rows r;
  for (uint32_t i = 0; i < 10; ++i) {
    PageBitmap p = lzwbench::MakeFax(i * 977 + 1);
    AddPage(r, p);
    ImgFreePage(&p);
  }
  return r;
}

// The rows a loader encodes: a row equal to the one above copies that line
// instead (blank rows, the middle rows of strokes).
Rows DifferingRows(const Rows& all) {
  Rows r;
  r.width = all.width;
  r.rowBytes = all.rowBytes;
  for (uint32_t y = 0; y < all.count; ++y) {
    const uint8_t* row = &all.bits[size_t{y} * all.rowBytes];
    if (y > 0 && std::memcmp(row, row - all.rowBytes, all.rowBytes) == 0) continue;
    r.bits.insert(r.bits.end(), row, row + all.rowBytes);
    ++r.count;
  }
  return r;
}

// A scanned letter (samples/), whose print is denser than the fax pages'.
Rows LetterRows() {
  Rows r;
  PageBitmap p{};
  if (lzwbench::LoadFile(KORVEL_SAMPLES_DIR "/fax-letter.tif", p) != IMG_OK) std::abort();
  AddPage(r, p);
  ImgFreePage(&p);
  return DifferingRows(r);
}

// An ordered dither of a smooth ramp: short runs everywhere.
Rows DitherRows() {
  static const uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Rows r;
  r.width = 1728;
  r.rowBytes = r.width / 8;
  r.count = 2200;
  r.bits.assign(size_t{r.rowBytes} * r.count, 0xFF);
  for (uint32_t y = 0; y < r.count; ++y)
    for (uint32_t x = 0; x < r.width; ++x) {
      uint32_t level = (x / 7 + y / 5) % 17;
      if (level <= kBayer[y % 4][x % 4]) r.bits[size_t{y} * r.rowBytes + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    }
  return r;
}

void Convert(benchmark::State& st, const Rows& r) {
  std::vector<uint8_t> out(img::MaxRunLineBytes(r.width) + 16);
  size_t bytes = 0;
  for (auto _ : st) {
    for (uint32_t y = 0; y < r.count; ++y) {
      uint8_t* end = img::PackedToRunLine(&r.bits[size_t{y} * r.rowBytes], r.width, out.data());
      bytes += static_cast<size_t>(end - out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  st.counters["rows"] = r.count;
  st.counters["runbytes/row"] = benchmark::Counter(static_cast<double>(bytes) / r.count / st.iterations());
}

// The other way, as every writer of packed rows (TIFF, GIF, PCX) does: run
// lines into rows (the expansion writes every byte of the row).
void Expand(benchmark::State& st, const Rows& r) {
  std::vector<std::vector<uint8_t>> lines;
  std::vector<uint8_t> out(img::MaxRunLineBytes(r.width) + 16);
  for (uint32_t y = 0; y < r.count; ++y) {
    uint8_t* end = img::PackedToRunLine(&r.bits[size_t{y} * r.rowBytes], r.width, out.data());
    lines.emplace_back(out.data(), end);
  }
  std::vector<uint8_t> row(r.rowBytes);
  for (auto _ : st) {
    for (const auto& line : lines) {
      img::ExpandRunLine(line.data(), row.data(), r.width);
      benchmark::DoNotOptimize(row.data());
    }
  }
  st.counters["rows"] = r.count;
}

void ExpandRunLineFax(benchmark::State& st) {
  static const Rows rows = FaxRows();
  Expand(st, rows);
}

void ExpandRunLineDither(benchmark::State& st) {
  static const Rows rows = DitherRows();
  Expand(st, rows);
}

void PackedToRunLineFax(benchmark::State& st) {
  static const Rows rows = FaxRows();
  Convert(st, rows);
}

void PackedToRunLineFaxText(benchmark::State& st) {
  static const Rows rows = DifferingRows(FaxRows());
  Convert(st, rows);
}

void PackedToRunLineLetter(benchmark::State& st) {
  static const Rows rows = LetterRows();
  Convert(st, rows);
}

void PackedToRunLineDither(benchmark::State& st) {
  static const Rows rows = DitherRows();
  Convert(st, rows);
}

}  // namespace

BENCHMARK(PackedToRunLineFax)->Unit(benchmark::kMillisecond);
BENCHMARK(PackedToRunLineFaxText)->Unit(benchmark::kMillisecond);
BENCHMARK(PackedToRunLineLetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(PackedToRunLineDither)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandRunLineFax)->Unit(benchmark::kMillisecond);
BENCHMARK(ExpandRunLineDither)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
