// One ImgRenderView of a 1000 x 800 view against the floor of touching the
// destination once: a memset of the destination plus a read of the page data
// the view covers, timed side by side. The "ratio" counter is render time over
// that floor (best of the runs for both).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/lines.h"
#include "core/memory.h"
#include "display/render.h"

namespace {

constexpr uint32_t kViewW = 1000, kViewH = 800;

// A 1728 x 2200 text page: lines of glyph-like strokes with word gaps.
PageBitmap MakeTextFax() {
  img::Ctx c;
  c.page.Width = 1728;
  c.page.Height = 2200;
  img::StartOneBitPage(c, true);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < 2200; ++y) {
    std::memset(c.lineBuffer, 0xFF, 216);
    uint32_t inBand = y % 44;
    if (inBand >= 8 && inBand < 34) {
      for (uint32_t g = 0; g < 1728 / 22; ++g) {
        uint32_t s = (y / 44 * 2654435761u) ^ (g * 40503u) ^ seed;
        s ^= s >> 13;
        if (s % 6 == 0) continue;  // word gap
        uint32_t x0 = g * 22;
        uint32_t stem = 3 + s % 9;
        img::ClearSpan(c.lineBuffer, x0 + stem, 3);
        if ((s >> 5) % 26 == inBand - 8 || (s >> 9) % 26 == inBand - 8) img::ClearSpan(c.lineBuffer, x0 + 2, 16);
        if ((s >> 3) & 1) img::ClearSpan(c.lineBuffer, x0 + 15 - (s >> 14) % 3, 2);
      }
    }
    img::AppendPackedLine(c);
  }
  PageBitmap page = c.page;
  return page;
}

PageBitmap MakePhoto() {
  img::Ctx c;
  c.page.Width = 4000;
  c.page.Height = 3000;
  c.page.BitsPerPixel = 24;
  img::AllocPixels(c);
  for (uint32_t y = 0; y < 3000; ++y) {
    uint8_t* row = c.page.Bits + size_t{y} * c.rowStride;
    for (uint32_t x = 0; x < 4000; ++x) {
      row[3 * x] = static_cast<uint8_t>(x + y);
      row[3 * x + 1] = static_cast<uint8_t>(x * y >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(y - x);
    }
  }
  return c.page;
}

struct Pages {
  PageBitmap fax = MakeTextFax();
  PageBitmap photo = MakePhoto();
};
Pages& TestPages() {
  static Pages pages;
  return pages;
}

// The view of a zoom: fit to window, or centred on the page.
ViewRecord MakeView(const PageBitmap& p, uint32_t zoom, uint32_t contrast, uint8_t* dest) {
  if (zoom == 0) {  // fit to window
    uint32_t zx = (p.Width * 256 + kViewW - 1) / kViewW, zy = (p.Height * 256 + kViewH - 1) / kViewH;
    return ViewRecord{0, 0, std::max(zx, zy), dest, kViewW, kViewH, contrast};
  }
  int32_t x = static_cast<int32_t>((p.Width - kViewW * zoom / 256) / 2);
  int32_t y = static_cast<int32_t>((p.Height - kViewH * zoom / 256) / 2);
  return ViewRecord{x, y, zoom, dest, kViewW, kViewH, contrast};
}

// The bytes of page data a view covers: the run lines of the covered page
// lines, or the covered part of each covered row.
std::vector<std::pair<const uint8_t*, size_t>> CoveredData(const PageBitmap& p, const ViewRecord& v) {
  uint64_t cols = std::min<uint64_t>(p.Width - v.ScrollX, uint64_t{v.DestWidth} * v.Zoom / 256);
  uint64_t rows = std::min<uint64_t>(p.Height - v.ScrollY, uint64_t{v.DestHeight} * v.Zoom / 256);
  std::vector<std::pair<const uint8_t*, size_t>> spans;
  for (uint64_t r = 0; r < rows; ++r) {
    uint32_t y = static_cast<uint32_t>(v.ScrollY + r);
    if (p.BitsPerPixel == 1) {
      const uint8_t* line = PageLines(p)[p.Height - 1 - y];
      spans.emplace_back(line, img::RunLineContentLength(line) + 3);
    } else {
      size_t stride = img::RowStrideFor(p.Width, p.BitsPerPixel);
      spans.emplace_back(p.Bits + y * stride + size_t{static_cast<uint32_t>(v.ScrollX)} * 3, cols * 3);
    }
  }
  return spans;
}

uint64_t ReadAll(const std::vector<std::pair<const uint8_t*, size_t>>& spans) {
  uint64_t sum = 0;
  for (auto [p, n] : spans) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      sum += w;
    }
    for (; i < n; ++i) sum += p[i];
  }
  return sum;
}

template <typename F>
double BestSeconds(F&& f, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

void BM_RenderView(benchmark::State& state, bool fax, uint32_t zoom, uint32_t contrast) {
  const PageBitmap& page = fax ? TestPages().fax : TestPages().photo;
  uint32_t depth = DisplayDepth(page.BitsPerPixel, contrast);
  std::vector<uint8_t> dest(BitmapStorageSize(kViewW, kViewH, depth));
  ViewRecord view = MakeView(page, zoom, contrast, dest.data());
  const size_t destBytes = size_t{DisplayStride(kViewW, depth)} * kViewH;
  auto spans = CoveredData(page, view);
  double floor = BestSeconds(
      [&] {
        std::memset(dest.data(), 0x5A, destBytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::DoNotOptimize(ReadAll(spans));
      },
      50);
  double best = 1e9;
  for (auto _ : state) {
    PageBitmap p = page;
    ViewRecord v = view;
    auto t0 = std::chrono::steady_clock::now();
    ImgRenderView(&p, &v);
    benchmark::ClobberMemory();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["render_us"] = best * 1e6;
  state.counters["floor_us"] = floor * 1e6;
  state.counters["ratio"] = best / floor;
}

struct Registrar {
  Registrar() {
    const std::pair<const char*, uint32_t> zooms[] = {{"fit", 0}, {"100%", 256}, {"400%", 64}};
    for (auto [name, zoom] : zooms) {
      for (uint32_t contrast = 0; contrast <= 4; ++contrast) {
        std::string n = std::string("fax1728x2200/") + name + "/contrast" + std::to_string(contrast);
        benchmark::RegisterBenchmark(n.c_str(), BM_RenderView, true, zoom, contrast);
      }
      // Contrast only matters for 1-bit pages.
      std::string n = std::string("rgb4000x3000/") + name;
      benchmark::RegisterBenchmark(n.c_str(), BM_RenderView, false, zoom, 2u);
    }
  }
} registrar;

}  // namespace

BENCHMARK_MAIN();
