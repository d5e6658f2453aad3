// Korvel and libtiff loading the same files by turns, each pass timed in
// CPU time: on a loaded machine the ratio of two passes run moments apart
// moves far less than that of two benchmarks run seconds apart. The ratio
// reported is the median of the passes' ratios (libtiff time / Korvel time).
#pragma once

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "lzw_bench_support.h"

namespace bench {

// Every strip (or tile) of the file decoded into one reused buffer, as a
// reader of plain rows would.
inline bool LibtiffReadStrips(const std::string& path, std::vector<uint8_t>& buf) {
  TIFF* t = TIFFOpen(path.c_str(), "r");
  if (!t) return false;
  bool ok = true;
  if (TIFFIsTiled(t)) {
    buf.resize(static_cast<size_t>(TIFFTileSize(t)));
    for (ttile_t s = 0; s < TIFFNumberOfTiles(t); ++s)
      if (TIFFReadEncodedTile(t, s, buf.data(), static_cast<tmsize_t>(buf.size())) < 0) ok = false;
  } else {
    buf.resize(static_cast<size_t>(TIFFStripSize(t)));
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(t); ++s)
      if (TIFFReadEncodedStrip(t, s, buf.data(), static_cast<tmsize_t>(buf.size())) < 0) ok = false;
  }
  TIFFClose(t);
  return ok;
}

inline void LoadByTurns(benchmark::State& st, const std::vector<std::string>& files) {
  std::vector<uint8_t> buf;
  auto cpuMs = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
  };
  std::vector<double> korvel, libtiff, ratio;
  for (auto _ : st) {
    const double t0 = cpuMs();
    for (const auto& f : files) {
      PageBitmap page;
      if (lzwbench::LoadFile(f, page) != IMG_OK) st.SkipWithError("load failed");
      ImgFreePage(&page);
    }
    const double t1 = cpuMs();
    for (const auto& f : files)
      if (!LibtiffReadStrips(f, buf)) st.SkipWithError("libtiff failed");
    const double t2 = cpuMs();
    korvel.push_back(t1 - t0);
    libtiff.push_back(t2 - t1);
    ratio.push_back((t2 - t1) / (t1 - t0));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  st.counters["korvel_ms"] = median(korvel);
  st.counters["libtiff_ms"] = median(libtiff);
  st.counters["ratio"] = median(ratio);
}

}  // namespace bench
