// TIFF Deflate decoding, Korvel against libtiff, on the 4000 x 3000
// 256-colour photo of the LZW benchmark and on a 3000 x 2000 RGB picture
// with horizontal differencing (also in tiles and plane by plane), all
// written by tiffcp. Korvel loads whole pages; libtiff decodes the strips or
// tiles into a plain buffer. Both by turns, in
// CPU time, as the LZW benchmark measures (ratio = libtiff / Korvel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "lzw_bench_support.h"
#ifdef KORVEL_HAVE_LIBTIFF
#include "by_turns.h"
#endif

namespace {

std::string Dir() { return bench::TempDirNamed("kvbench-deflate"); }

// Smooth colour fields with a little grain: compresses like a photograph.
PageBitmap MakeRgb(uint32_t w, uint32_t h) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.BitsPerPixel = 24;
  c.page.XResolution = c.page.YResolution = 300;
  img::AllocPixels(c);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = c.page.Bits + size_t{y} * c.rowStride;
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 30);
      row[3 * x] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.01) * std::cos(y * 0.013) + grain);
      row[3 * x + 1] = static_cast<uint8_t>(128 + 90 * std::sin((x + y) * 0.007) + grain);
      row[3 * x + 2] = static_cast<uint8_t>(128 + 80 * std::cos(x * 0.003 - y * 0.002));
    }
  }
  return c.page;
}

// The pages as Korvel stores them uncompressed.
const std::string& RawFile(bool rgb) {
  static std::string files[2];
  std::string& f = files[rgb];
  if (f.empty()) {
    PageBitmap page = rgb ? MakeRgb(3000, 2000) : lzwbench::MakePhoto(4000, 3000);
    f = Dir() + (rgb ? "/rgb-raw.tif" : "/photo-raw.tif");
    if (ImgSavePage(f.c_str(), &page, FT_TIFF_RAW) != IMG_OK) std::abort();
    ImgFreePage(&page);
  }
  return f;
}

// A case's file: the page recompressed by tiffcp with `options`, once.
std::string File(bool rgb, const std::string& options, const std::string& name) {
  static std::set<std::string> made;
  const std::string f = Dir() + "/" + name + ".tif";
  if (made.insert(name).second) {
    const std::string cmd = "tiffcp " + options + " " + RawFile(rgb) + " " + f;
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  return f;
}

#ifdef KORVEL_HAVE_LIBTIFF
void DecodeByTurns(benchmark::State& st, bool rgb, const char* options, const char* name) {
  bench::LoadByTurns(st, {File(rgb, options, name)});
}

BENCHMARK_CAPTURE(DecodeByTurns, photo, false, "-c zip", "photo-zip")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(DecodeByTurns, rgb_pred, true, "-c zip:2", "rgb-zip2")->Unit(benchmark::kMillisecond)->MinTime(2);
// The same RGB page in 256 x 256 tiles, and stored plane by plane.
BENCHMARK_CAPTURE(DecodeByTurns, rgb_pred_tiles, true, "-c zip:2 -t", "rgb-zip2-tiles")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
BENCHMARK_CAPTURE(DecodeByTurns, rgb_pred_planes, true, "-c zip:2 -p separate", "rgb-zip2-planes")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);
#endif

}  // namespace

BENCHMARK_MAIN();
