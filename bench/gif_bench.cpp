// GIF decoding and encoding, Korvel against giflib, on a 4000 x 3000
// photo-like image of 256 colours and on 50 fax pages.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/imglib.h"
#include "core/lines.h"
#include "core/memory.h"
#include "lzw_bench_support.h"
#ifdef KORVEL_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using lzwbench::BenchDir;
using lzwbench::LoadFile;
using lzwbench::MakeFax;
using lzwbench::MakePhoto;

// Times whole GIF decodes and encodes over one shared set of images, built on first use. Each
// image is held both as a Korvel page, from which the encoders' input comes, and as a GIF file
// saved by Korvel, which both decoders read. A bool in every case selects the fax pages or the
// single photo, so the same loops serve both. For giflib the pages are expanded to bytes before
// timing starts.
struct Corpus {
  PageBitmap photo;
  std::string photoGif;
  std::vector<PageBitmap> fax;
  std::vector<std::string> faxGif;
};

// Saves each page as it is made, so fax[i] and faxGif[i] belong together. The corpus lives until
// the process ends.
Corpus& Data() {
  static Corpus* data = [] {
    auto* d = new Corpus;
    d->photo = MakePhoto(4000, 3000);
    d->photoGif = BenchDir() + "/photo.gif";
    if (ImgSavePage(d->photoGif.c_str(), &d->photo, FT_GIF) != IMG_OK) std::abort();
    for (uint32_t i = 0; i < 50; ++i) {
      d->fax.push_back(MakeFax(i * 977 + 1));
      d->faxGif.push_back(BenchDir() + "/fax" + std::to_string(i) + ".gif");
      if (ImgSavePage(d->faxGif.back().c_str(), &d->fax.back(), FT_GIF) != IMG_OK) std::abort();
    }
    return d;
  }();
  return *data;
}

std::vector<std::string> Files(bool fax) { return fax ? Data().faxGif : std::vector<std::string>{Data().photoGif}; }
std::vector<PageBitmap> Pages(bool fax) { return fax ? Data().fax : std::vector<PageBitmap>{Data().photo}; }

// LoadFile queries the file, loads the page and frees the page table, so all of that is timed with
// the decoding.
void KorvelDecode(benchmark::State& st, bool fax) {
  std::vector<std::string> files = Files(fax);
  for (auto _ : st) {
    for (const auto& f : files) {
      PageBitmap page;
      if (LoadFile(f, page) != IMG_OK) st.SkipWithError("load failed");
      ImgFreePage(&page);
    }
  }
}

void KorvelEncode(benchmark::State& st, bool fax) {
  std::vector<PageBitmap> pages = Pages(fax);
  std::string out = BenchDir() + "/out.gif";
  for (auto _ : st)
    for (auto& p : pages)
      if (ImgSavePage(out.c_str(), &p, FT_GIF) != IMG_OK) st.SkipWithError("save failed");
}

#ifdef KORVEL_HAVE_GIFLIB
void GiflibDecode(benchmark::State& st, bool fax) {
  std::vector<std::string> files = Files(fax);
  for (auto _ : st) {
    for (const auto& f : files) {
      int err = 0;
      GifFileType* g = DGifOpenFileName(f.c_str(), &err);
      if (!g || DGifSlurp(g) != GIF_OK) st.SkipWithError("giflib failed");
      DGifCloseFile(g, &err);
    }
  }
}

// giflib gets its rows as ready pixel bytes; Korvel expands them from the
// page inside the save.
std::vector<std::vector<GifPixelType>> PixelRows(const PageBitmap& p) {
  // Gives one byte per pixel. 8-bit rows are copied from Bits in stored order, Width bytes of each
  // stride; 1-bit pages come from run lines, which are stored bottom row first, hence Height - 1 -
  // y.
  std::vector<std::vector<GifPixelType>> rows(p.Height, std::vector<GifPixelType>(p.Width));
  uint32_t stride = img::RowStrideFor(p.Width, p.BitsPerPixel);
  std::vector<uint8_t> packed(p.Width / 8 + 8);
  for (uint32_t y = 0; y < p.Height; ++y) {
    if (p.BitsPerPixel == 8) {
      std::memcpy(rows[y].data(), p.Bits + size_t{y} * stride, p.Width);
      continue;
    }
    std::memset(packed.data(), 0xFF, packed.size());
    img::ExpandRunLine(PageLines(p)[p.Height - 1 - y], packed.data(), p.Width);
    // The leftmost pixel is the top bit: x = 10 is byte 1 shifted right by 5. White comes out as
    // 1, which the encoder's two-entry map turns into 255.
    for (uint32_t x = 0; x < p.Width; ++x) rows[y][x] = (packed[x / 8] >> (7 - x % 8)) & 1;
  }
  return rows;
}

void GiflibEncode(benchmark::State& st, bool fax) {
  std::vector<PageBitmap> pages = Pages(fax);
  std::vector<std::vector<std::vector<GifPixelType>>> rows;
  for (auto& p : pages) rows.push_back(PixelRows(p));
  std::string out = BenchDir() + "/giflib.gif";
  for (auto _ : st) {
    for (size_t i = 0; i < pages.size(); ++i) {
      const PageBitmap& p = pages[i];
      int bits = p.BitsPerPixel == 1 ? 1 : 8;
      // giflib wants a power of two here: 2 colours for fax pages, 256 for the photo.
      ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
      for (int k = 0; k < (1 << bits); ++k) {
        const uint8_t* pal = PagePalette(p);
        // The page's palette is stored blue, green, red, so red is at 3 * k + 2. 1-bit pages don't
        // read it: k = 0 is black and k = 1 white.
        map->Colors[k].Red = bits == 1 ? static_cast<GifByteType>(k * 255) : pal[3 * k + 2];
        map->Colors[k].Green = bits == 1 ? static_cast<GifByteType>(k * 255) : pal[3 * k + 1];
        map->Colors[k].Blue = bits == 1 ? static_cast<GifByteType>(k * 255) : pal[3 * k];
      }
      int err = 0;
      GifFileType* g = EGifOpenFileName(out.c_str(), false, &err);
      // The order is fixed: the screen with the global map, the image, then its rows. The image
      // passes no map of its own and so uses the global one.
      EGifPutScreenDesc(g, static_cast<int>(p.Width), static_cast<int>(p.Height), bits, 0, map);
      EGifPutImageDesc(g, 0, 0, static_cast<int>(p.Width), static_cast<int>(p.Height), false, nullptr);
      for (uint32_t y = 0; y < p.Height; ++y)
        if (EGifPutLine(g, rows[i][y].data(), static_cast<int>(p.Width)) != GIF_OK) st.SkipWithError("giflib failed");
      EGifCloseFile(g, &err);
      GifFreeMapObject(map);
    }
  }
}
#endif

}  // namespace

// A time covers one whole iteration: one image for photo, 50 for fax50.
BENCHMARK_CAPTURE(KorvelDecode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelDecode, fax50, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelEncode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelEncode, fax50, true)->Unit(benchmark::kMillisecond);
#ifdef KORVEL_HAVE_GIFLIB
BENCHMARK_CAPTURE(GiflibDecode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GiflibDecode, fax50, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GiflibEncode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GiflibEncode, fax50, true)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
