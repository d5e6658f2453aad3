// Fax decoding and encoding against libtiff on the same 50 fax pages (40
// text pages, 10 dithered, 1728 x 2200). Decoders get the same coded bytes:
// libtiff reads its own single-strip files (memory-mapped), Korvel decodes
// the raw strip data libtiff wrote into its page form. Encoders start from
// a loaded page (Korvel) and from a bitmap (libtiff) and write a TIFF file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_temp.h"
#include "core/imglib.h"
#include "core/lines.h"
#include "core/memory.h"
#include "readers/faxdecode.h"

#ifdef KORVEL_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

// Draws all pages from one fixed seed and keeps them in function-local statics: packed rows with 1
// for white, Korvel pages, and inverted rows for libtiff. For each compression libtiff codes the
// inverted rows into files, and the raw strips are read back and cached. A Korvel decode case
// first compares its output with libtiff's and is skipped on a difference. Results count pages as
// items. A row is 1728 / 8 = 216 bytes without padding bits, a page 475200 bytes.
constexpr uint32_t kWidth = 1728, kHeight = 2200, kPages = 50;
constexpr uint32_t kRowBytes = kWidth / 8;

// This state is shared by all page drawing, so one Rand call more or less changes everything drawn
// after it.
uint32_t g_seed = 12345;
uint32_t Rand() { return g_seed = g_seed * 1664525u + 1013904223u; }

// A page as packed rows, 1 = white.
using Bitmap = std::vector<uint8_t>;

// The leftmost pixel is the top bit: x = 10 clears 0x20 in byte 1 of the row. Nothing checks the
// range, so callers must stay inside the page.
void Black(Bitmap& b, uint32_t x, uint32_t y) { b[y * kRowBytes + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8))); }

// Lines of text: glyph cells of strokes and bowls, with margins and gaps.
Bitmap TextPage() {
  Bitmap b(kRowBytes * kHeight, 0xFF);
  for (uint32_t line = 150; line + 40 < kHeight - 150; line += 44 + Rand() % 8) {
    if (Rand() % 9 == 0) continue;  // paragraph gap
    uint32_t x = 140, end = 1560 - Rand() % 300;
    while (x < end) {
      uint32_t w = 12 + Rand() % 14;
      if (Rand() % 6 == 0) {
        x += 14;  // word gap
        continue;
      }
      uint32_t strokes = 1 + Rand() % 3;
      for (uint32_t s = 0; s < strokes; ++s) {
        // A stroke is 11 to 31 rows high and leans one pixel to the right every 12 rows. Its
        // rightmost pixel is at most 1559 + 24 + 2 + 2 = 1587, within the row.
        uint32_t sx = x + Rand() % w, top = line + Rand() % 12, bottom = line + 22 + Rand() % 10;
        for (uint32_t y = top; y < bottom; ++y)
          for (uint32_t t = 0; t < 3; ++t) Black(b, sx + t + (y - top) / 12, y);
      }
      uint32_t by = line + 10 + Rand() % 12;
      for (uint32_t t = 0; t < w - 2; ++t) Black(b, x + t, by), Black(b, x + t, by + 1);
      x += w + 3;
    }
  }
  return b;
}

// A photograph sent in halftone mode: a caption of text and a picture of
// 1400 x 1200 pixels, an ordered (4 x 4 Bayer) dither of a smooth image with
// grain in blocks of 8 x 8 pixels.
Bitmap DitheredPage() {
  static const uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Bitmap b = TextPage();
  const uint32_t left = 164, top = 400, w = 1400, h = 1200;
  // One value of 0 to 3 per 8 x 8 block; the index below relies on this row length of w / 8 + 1.
  std::vector<uint8_t> grain((w / 8 + 1) * (h / 8 + 1));
  for (uint8_t& g : grain) g = static_cast<uint8_t>(Rand() >> 30);
  uint32_t cx = Rand() % w, cy = Rand() % h;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
      // The squared distance wraps at 17, which gives rings of levels 0 (all white) to 16 (all
      // black). A distance of 300 with grain 2 gives 90000 / 9000 + 2 = 12, so the 12 thresholds
      // below 12 turn black.
      uint32_t level = ((dx * dx + dy * dy) / 9000 + grain[(y / 8) * (w / 8 + 1) + x / 8]) % 17;
      uint8_t& byte = b[(top + y) * kRowBytes + (left + x) / 8];
      // left is not a multiple of 8, so the bit comes from the page column: x = 0 is column 164,
      // byte 20, mask 0x08.
      uint8_t bit = static_cast<uint8_t>(0x80 >> ((left + x) % 8));
      if (level > kBayer[y % 4][x % 4]) {
        byte &= static_cast<uint8_t>(~bit);
      } else {
        // White must be written too, or the text underneath would show through.
        byte |= bit;
      }
    }
  return b;
}

std::vector<Bitmap>& Bitmaps() {
  static std::vector<Bitmap> pages = [] {
    std::vector<Bitmap> p;
    // A KV_PAGES starting with d makes all pages dithered, another value all text; unset, every
    // fifth page (i = 4, 9 and so on) is dithered.
    const char* only = std::getenv("KV_PAGES");
    for (uint32_t i = 0; i < kPages; ++i) {
      bool dither = only ? only[0] == 'd' : i % 5 == 4;
      p.push_back(dither ? DitheredPage() : TextPage());
    }
    return p;
  }();
  return pages;
}

// The pages in Korvel's form.
std::vector<PageBitmap>& Pages() {
  // Rows go in from the top down. The list is built once and its pages stay allocated until the
  // process ends.
  static std::vector<PageBitmap> pages = [] {
    std::vector<PageBitmap> p;
    for (const Bitmap& b : Bitmaps()) {
      img::Ctx c;
      c.page.Width = kWidth;
      c.page.Height = kHeight;
      c.page.XResolution = 204;
      c.page.YResolution = 196;
      img::StartOneBitPage(c, true);
      for (uint32_t y = 0; y < kHeight; ++y) img::AppendPackedRow(c, b.data() + y * kRowBytes);
      p.push_back(c.page);
    }
    return p;
  }();
  return pages;
}

// The same pages as libtiff takes them for fax data: 1 = black (min-is-white).
std::vector<Bitmap>& FaxBitmaps() {
  // Inverts a copy, since Bitmaps() must keep 1 = white for Pages().
  static std::vector<Bitmap> pages = [] {
    std::vector<Bitmap> p = Bitmaps();
    for (Bitmap& b : p)
      for (uint8_t& v : b) v = static_cast<uint8_t>(~v);
    return p;
  }();
  return pages;
}

std::string TempDir() { return bench::TempDirNamed("kvbench-fax"); }

#ifdef KORVEL_HAVE_LIBTIFF

void LibtiffWrite(const std::string& path, const Bitmap& b, uint16_t compression) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) std::abort();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  // The strip is as high as the page, so strip 0 is the whole image for both decoders.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, 204.0f);
  TIFFSetField(t, TIFFTAG_YRESOLUTION, 196.0f);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  if (TIFFWriteEncodedStrip(t, 0, const_cast<uint8_t*>(b.data()), static_cast<tmsize_t>(b.size())) < 0) std::abort();
  TIFFClose(t);
}

// The same index is the same page in both lists. The handles stay open, so the libtiff cases don't
// time the opening of files.
struct Coded {
  std::vector<TIFF*> handles;        // libtiff files, one page each
  std::vector<std::vector<uint8_t>> strips;  // their raw strip data
};

// Codes the pages on the first request for a compression and returns the cached set afterwards.
// The cache holds pointers, so returned references stay valid when the vector grows.
Coded& CodedPages(uint16_t compression) {
  static std::vector<std::pair<uint16_t, Coded*>> cache;
  for (auto& [k, v] : cache)
    if (k == compression) return *v;
  auto* coded = new Coded;
  for (uint32_t i = 0; i < kPages; ++i) {
    // The compression is part of the name because files of earlier sets are still open for
    // reading.
    std::string path = TempDir() + "/lt-" + std::to_string(compression) + "-" + std::to_string(i) + ".tif";
    LibtiffWrite(path, FaxBitmaps()[i], compression);
    TIFF* t = TIFFOpen(path.c_str(), "r");
    if (!t) std::abort();
    coded->handles.push_back(t);
    tmsize_t size = TIFFRawStripSize(t, 0);
    std::vector<uint8_t> raw(static_cast<size_t>(size));
    TIFFReadRawStrip(t, 0, raw.data(), size);
    coded->strips.push_back(std::move(raw));
  }
  cache.push_back({compression, coded});
  return *coded;
}

void LibtiffDecode(benchmark::State& state, uint16_t compression) {
  Coded& coded = CodedPages(compression);
  std::vector<uint8_t> buf(kRowBytes * kHeight);
  for (auto _ : state) {
    for (TIFF* t : coded.handles) {
      if (TIFFReadEncodedStrip(t, 0, buf.data(), static_cast<tmsize_t>(buf.size())) < 0) state.SkipWithError("read");
      benchmark::DoNotOptimize(buf.data());
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPages);
}

// The values also index the checked array in KorvelDecode, so they must stay within 0 to 2.
enum class Kind { kMh, kG3, kG4 };

// One page decoded by Korvel from libtiff's raw strip, into c.page.
void KorvelDecodePage(img::Ctx& c, const std::vector<uint8_t>& strip, Kind kind) {
  c.page.Width = kWidth;
  c.page.Height = kHeight;
  img::StartOneBitPage(c, true);
  // Only G3 and G4 take these lines: they can code a row against the one above, while MH codes
  // each row by itself.
  img::FaxLines lines(kWidth);
  img::MemoryFaxSource src(strip.data(), strip.size());
  switch (kind) {
    case Kind::kMh: img::DecodeMhRows(c, src, kHeight); break;
    case Kind::kG3: img::DecodeG3Rows(c, lines, src, kHeight, false); break;
    case Kind::kG4: img::DecodeG4Rows(c, lines, src, kHeight); break;
  }
}

// Every page Korvel decodes must be libtiff's bitmap of the same strip, bit
// for bit; a faster decoder that is wrong measures nothing. "" when all are.
std::string DifferenceFromLibtiff(uint16_t compression, Kind kind) {
  Coded& coded = CodedPages(compression);
  std::vector<uint8_t> expected(kRowBytes * kHeight), row(kRowBytes + 8);
  for (uint32_t i = 0; i < kPages; ++i) {
    if (TIFFReadEncodedStrip(coded.handles[i], 0, expected.data(), static_cast<tmsize_t>(expected.size())) < 0)
      return "libtiff cannot read page " + std::to_string(i);
    img::Ctx c;
    KorvelDecodePage(c, coded.strips[i], kind);
    std::string diff;
    // A wrong height is caught first, as the loop below reads kHeight lines.
    if (c.page.Height != kHeight) diff = "height " + std::to_string(c.page.Height);
    for (uint32_t y = 0; diff.empty() && y < kHeight; ++y) {
      std::fill(row.begin(), row.end(), 0xFF);
      img::ExpandRunLine(PageLines(c.page)[kHeight - 1 - y], row.data(), kWidth);
      for (uint32_t b = 0; b < kRowBytes; ++b)
        if (static_cast<uint8_t>(~row[b]) != expected[y * kRowBytes + b]) diff = "row " + std::to_string(y);
    }
    img::FreePageMemory(c.page);
    if (!diff.empty()) return "page " + std::to_string(i) + ": " + diff;
  }
  return "";
}

void KorvelDecode(benchmark::State& state, uint16_t compression, Kind kind) {
  Coded& coded = CodedPages(compression);
  // The benchmark library may call this function several times, and the static results keep the
  // comparison to one run per kind. An empty string means equal. The slot depends on kind alone,
  // so each kind must go with one compression.
  static std::string checked[3] = {"unchecked", "unchecked", "unchecked"};
  std::string& diff = checked[static_cast<int>(kind)];
  if (diff == "unchecked") diff = DifferenceFromLibtiff(compression, kind);
  if (!diff.empty()) {
    state.SkipWithError(("differs from libtiff, " + diff).c_str());
    return;
  }
  for (auto _ : state) {
    for (const std::vector<uint8_t>& strip : coded.strips) {
      img::Ctx c;
      KorvelDecodePage(c, strip, kind);
      benchmark::DoNotOptimize(c.page.Bits);
      img::FreePageMemory(c.page);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPages);
}

void LibtiffEncode(benchmark::State& state, uint16_t compression) {
  std::string path = TempDir() + "/lt-out.tif";
  for (auto _ : state)
    for (const Bitmap& b : FaxBitmaps()) LibtiffWrite(path, b, compression);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPages);
}

void KorvelEncode(benchmark::State& state, int32_t type) {
  std::string path = TempDir() + "/kv-out.tif";
  for (auto _ : state)
    for (PageBitmap& p : Pages())
      if (ImgSavePage(path.c_str(), &p, type) != IMG_OK) state.SkipWithError("save");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPages);
}

// In each Korvel case the kind must fit the compression: the compression picks the strips, the
// kind the decoder.
BENCHMARK_CAPTURE(LibtiffDecode, G4, COMPRESSION_CCITTFAX4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelDecode, G4, COMPRESSION_CCITTFAX4, Kind::kG4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, G3, COMPRESSION_CCITTFAX3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelDecode, G3, COMPRESSION_CCITTFAX3, Kind::kG3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, MH, COMPRESSION_CCITTRLE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelDecode, MH, COMPRESSION_CCITTRLE, Kind::kMh)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, G4, COMPRESSION_CCITTFAX4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelEncode, G4, FT_TIFF_G4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, G3, COMPRESSION_CCITTFAX3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelEncode, G3, FT_TIFF_G3)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

// Without libtiff no case is registered, because the coded input comes from it.
BENCHMARK_MAIN();
