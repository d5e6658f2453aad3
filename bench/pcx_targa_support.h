// Shared by the PCX and Targa benchmarks: a 4000 x 3000 photo-like page,
// the files made from it, and whole-process runs of kvconv and ImageMagick.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "bench_temp.h"
#include "core/imglib.h"
#include "core/memory.h"

namespace bench {

// Smooth gradients with mild noise and a few flat areas: runs are short, as
// in photographs, with some long ones.
inline PageBitmap PhotoPage(uint32_t w, uint32_t h) {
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
      bool flat = (x / 400 + y / 300) % 5 == 0;
      uint32_t n = flat ? 0 : (seed >> 29);
      row[3 * x] = static_cast<uint8_t>(flat ? 40 : (x * 255 / w + n));
      row[3 * x + 1] = static_cast<uint8_t>(flat ? 200 : (y * 255 / h + n));
      row[3 * x + 2] = static_cast<uint8_t>(flat ? 90 : ((x + y) * 128 / (w + h) + 64 + n));
    }
  }
  return c.page;
}

struct Files {
  std::string dir, bmp, coded;
};

// Writes the page as an uncompressed BMP and in `type`.
inline Files MakeFiles(int32_t type, const char* ext) {
  const std::string& dir = TempDirNamed("kvbench-pcx-targa");
  Files f{dir, dir + "/in.bmp", dir + "/in." + ext};
  PageBitmap page = PhotoPage(4000, 3000);
  if (ImgSavePage(f.bmp.c_str(), &page, FT_WIN_BMP) != IMG_OK) std::abort();
  if (ImgSavePage(f.coded.c_str(), &page, type) != IMG_OK) std::abort();
  ImgFreePage(&page);
  return f;
}

// kvconv beside the benchmark's build directory, or $KVCONV.
inline std::string Kvconv() {
  if (const char* env = std::getenv("KVCONV")) return env;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "kvconv";
  std::string path(self, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/kvconv";
}

// Times one whole process per iteration.
inline void RunProcess(benchmark::State& state, const std::string& command) {
  for (auto _ : state) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
      state.SkipWithError(("failed: " + command).c_str());
      return;
    }
  }
}

inline void LoadFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    FileInfo info{};
    std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
    info.CurrentPage = 1;
    PageBitmap page{};
    if (ImgLoadPage(&info, &page) != IMG_OK) {
      state.SkipWithError("load failed");
      return;
    }
    ImgFreePage(&page);
    ImgFreePageTable(&info);
  }
}

inline void SaveFile(benchmark::State& state, const std::string& from, const std::string& to, int32_t type) {
  FileInfo info{};
  std::strncpy(info.FileName, from.c_str(), kMaxPathLength);
  info.CurrentPage = 1;
  PageBitmap page{};
  if (ImgLoadPage(&info, &page) != IMG_OK) std::abort();
  for (auto _ : state)
    if (ImgSavePage(to.c_str(), &page, type) != IMG_OK) state.SkipWithError("save failed");
  ImgFreePage(&page);
  ImgFreePageTable(&info);
}

// The six benchmarks of one format: kvconv and ImageMagick decoding it to an
// uncompressed BMP and encoding it from one as whole processes, and the
// library's load and save alone. `kvconvType` is kvconv's --to name,
// `magickEncode` what goes before ImageMagick's output name.
struct Format {
  int32_t type;
  const char* ext;
  const char* kvconvType;
  const char* magickEncode;
  const char* loadName;
  const char* saveName;
};

inline int RunFormatBenchmarks(int argc, char** argv, const Format& f) {
  static Files files;
  static bool made = false;
  auto in = [&f]() -> const Files& {
    if (!made) {
      files = MakeFiles(f.type, f.ext);
      made = true;
    }
    return files;
  };
  const std::string ext = f.ext;
  auto process = [](const char* name, std::function<std::string()> command) {
    benchmark::RegisterBenchmark(name, [command](benchmark::State& s) { RunProcess(s, command()); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(5);
  };
  process("DecodeKvconv", [in] { return Kvconv() + " convert --to bmp " + in().coded + " " + in().dir + "/k.bmp"; });
  process("DecodeMagick", [in] { return "convert " + in().coded + " BMP3:" + in().dir + "/m.bmp"; });
  process("EncodeKvconv", [in, &f, ext] {
    return Kvconv() + " convert --to " + f.kvconvType + " " + in().bmp + " " + in().dir + "/k." + ext;
  });
  process("EncodeMagick", [in, &f, ext] {
    return "convert " + in().bmp + " " + f.magickEncode + in().dir + "/m." + ext;
  });
  benchmark::RegisterBenchmark(f.loadName, [in](benchmark::State& s) { LoadFile(s, in().coded); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark(f.saveName, [in, &f, ext](benchmark::State& s) {
    SaveFile(s, in().bmp, in().dir + "/s." + ext, f.type);
  })->Unit(benchmark::kMillisecond)->UseRealTime();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
