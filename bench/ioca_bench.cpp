// A 20-page IOCA G4 document of fax pages (1728 x 2200): Korvel's load of a
// page next to libtiff decoding the same G4 data from a TIFF, Korvel's TIFF
// G4 load of that TIFF, and the bare G4 decoder over the data in memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/imglib.h"
#include "core/lines.h"
#include "core/memory.h"
#include "readers/faxdecode.h"
#ifdef KORVEL_HAVE_LIBTIFF
#include <tiffio.h>
#endif

namespace {

// Builds one set of 20 pages on first use and times single-page decodes of it along four paths.
// The fixture saves each page as an IOCA file, splices these into one document and takes out the
// coded data, which libtiff writes unchanged into a TIFF, so every path decodes the same G4 bytes.
// Each iteration takes the next page and starts again after the last. The files lie in a temporary
// directory that the fixture removes at exit.
constexpr uint32_t kWidth = 1728, kHeight = 2200;
constexpr int kPages = 20;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// Text-like strokes: short black runs in bands, different on every page.
PageBitmap MakePage(uint32_t seed) {
  img::Ctx c;
  c.page.Width = kWidth;
  c.page.Height = kHeight;
  img::StartOneBitPage(c, true);
  uint32_t s = seed * 2654435761u + 1;
  for (uint32_t y = 0; y < kHeight; ++y) {
    // The buffer must be made white again for each row, or the runs of the row above would remain.
    std::memset(c.lineBuffer, 0xFF, kWidth / 8);
    if ((y / 30) % 3 != 2) {
      for (uint32_t x = 40; x + 20 < kWidth - 40; x += 4 + (s >> 28)) {
        s = s * 1664525u + 1013904223u;
        // Passing s >> 29 < 3 leaves s >> 30 at 0 or 1, so a run is 1 or 3 pixels long.
        if ((s >> 29) < 3) img::ClearSpan(c.lineBuffer, x, 1 + (s >> 30) * 2);
      }
    }
    img::AppendPackedLine(c);
  }
  return c.page;
}

struct Fixture {
  std::string ioca, tiff;
  std::vector<std::vector<uint8_t>> g4;  // each page's coded data

  Fixture() {
    // mkdtemp writes the final name into this array, so it can't be a pointer to a literal.
    char dir[] = "/tmp/kvbench-ioca-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string base = dir;
    ioca = base + "/doc.ioca";
    tiff = base + "/doc.tif";
    std::vector<uint8_t> doc;
    for (int p = 0; p < kPages; ++p) {
      PageBitmap page = MakePage(static_cast<uint32_t>(p));
      page.XResolution = 204;
      page.YResolution = 196;
      std::string one = base + "/one.ioca";
      if (ImgSavePage(one.c_str(), &page, FT_IOCA_G4) != IMG_OK) std::abort();
      ImgFreePage(&page);
      std::vector<uint8_t> b = ReadAll(one);
      // Begin Document (45 bytes) ... End Document (16 bytes) around the page.
      if (p == 0) doc.insert(doc.end(), b.begin(), b.begin() + 45);
      // Adds the page without the document's begin and end, which come once each from the first
      // and the last page.
      doc.insert(doc.end(), b.begin() + 45, b.end() - 16);
      if (p == kPages - 1) doc.insert(doc.end(), b.end() - 16, b.end());
      // The page's coded data, pieces joined.
      std::vector<uint8_t> data;
      // Walks the fields by their length, two bytes with the high byte first, counted from at
      // itself.
      for (size_t at = 0; at + 8 <= b.size();) {
        size_t len = size_t{b[at]} << 8 | b[at + 1];
        if (b[at + 3] == 0xEE && b[at + 4] == 0xFB) {
          // An item is an id byte, a length byte and that many data bytes, so the next one is 2 +
          // b[q + 1] further on.
          for (size_t q = at + 8; q + 4 <= at + len; q += 2 + b[q + 1]) {
            if (b[q] == 0xFE && b[q + 1] == 0x92) {
              // This item has a two-byte length instead: 0x01 0x2C means 300 bytes from q + 4. The
              // rest of the field is not walked.
              size_t n = size_t{b[q + 2]} << 8 | b[q + 3];
              data.insert(data.end(), b.begin() + static_cast<ptrdiff_t>(q + 4),
                          b.begin() + static_cast<ptrdiff_t>(q + 4 + n));
              break;
            }
          }
        }
        at += len;
      }
      g4.push_back(std::move(data));
      // The name is used again for the next page, and the destructor's rmdir needs an empty
      // directory.
      unlink(one.c_str());
    }
    FILE* f = std::fopen(ioca.c_str(), "wb");
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);
#ifdef KORVEL_HAVE_LIBTIFF
    TIFF* t = TIFFOpen(tiff.c_str(), "w");
    for (int p = 0; p < kPages; ++p) {
      // TIFFWriteDirectory starts a fresh directory, so the tags are set anew for each page.
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kHeight);
      TIFFWriteRawStrip(t, 0, g4[p].data(), static_cast<tmsize_t>(g4[p].size()));
      TIFFWriteDirectory(t);
    }
    TIFFClose(t);
#endif
    dir_ = base;
  }
  ~Fixture() {
    unlink(ioca.c_str());
    unlink(tiff.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

Fixture& Data() {
  static Fixture f;
  return f;
}

void LoadPages(benchmark::State& state, const std::string& path) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  if (ImgQueryFile(&info) != IMG_OK || info.PageCount != kPages) {
    state.SkipWithError("query failed");
    return;
  }
  int p = 0;
  for (auto _ : state) {
    // Pages count from 1: p = 19 gives page 20, p = 20 page 1 again.
    info.CurrentPage = 1 + p++ % kPages;
    PageBitmap page{};
    if (ImgLoadPage(&info, &page) != IMG_OK) {
      // Leaves the loop instead of returning, so that the page table is still freed.
      state.SkipWithError("load failed");
      break;
    }
    ImgFreePage(&page);
  }
  ImgFreePageTable(&info);
}

// Per page: one page of the document loaded each iteration.
void BM_IocaG4Page(benchmark::State& state) { LoadPages(state, Data().ioca); }
void BM_KorvelTiffG4Page(benchmark::State& state) { LoadPages(state, Data().tiff); }

// Reads no file and parses no document, but starting and freeing the page is timed with the
// decoding.
void BM_KorvelG4DecoderOnly(benchmark::State& state) {
  int p = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& d = Data().g4[p++ % kPages];
    img::Ctx c;
    c.page.Width = kWidth;
    c.page.Height = kHeight;
    img::StartOneBitPage(c, true);
    img::MemoryFaxSource src(d.data(), d.size());
    img::DecodeMmrImage(c, src);
    img::FreePageMemory(c.page);
  }
}

#ifdef KORVEL_HAVE_LIBTIFF
void BM_LibtiffG4Page(benchmark::State& state) {
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(Data().tiff.c_str(), "r");
  std::vector<uint8_t> buf(static_cast<size_t>(TIFFStripSize(t)));
  int p = 0;
  for (auto _ : state) {
    // Directories count from 0, unlike CurrentPage. The change of directory is timed together with
    // the decoding.
    TIFFSetDirectory(t, static_cast<tdir_t>(p++ % kPages));
    if (TIFFReadEncodedStrip(t, 0, buf.data(), static_cast<tmsize_t>(buf.size())) < 0) {
      state.SkipWithError("libtiff failed");
      break;
    }
  }
  TIFFClose(t);
}
BENCHMARK(BM_LibtiffG4Page)->Unit(benchmark::kMillisecond);
#endif
BENCHMARK(BM_IocaG4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvelTiffG4Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KorvelG4DecoderOnly)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
