// TIFF LZW decoding and encoding, Korvel against libtiff, on a 4000 x 3000
// photo-like image of 256 colours and on 50 fax pages. Korvel loads and
// saves whole pages; libtiff decodes into and encodes from a plain buffer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/io.h"
#include "lzw_bench_support.h"
#include "readers/lzwdecode.h"
#include "writers/lzwencode.h"
#ifdef KORVEL_HAVE_LIBTIFF
#include "by_turns.h"
#endif

namespace {

using lzwbench::BenchDir;

// Files are stored in the same order as the pages they were saved from, so photoFiles[i] belongs
// to photo[i]. Strips relies on this pairing to find the size and depth behind each file.
struct Corpus {
  std::vector<PageBitmap> photo, fax;
  std::vector<std::string> photoFiles, faxFiles;
};

// Builds the corpus on the first call and hands out the same object afterwards. The benchmarks
// call it before their timing loops, so building it is never timed, and references into it stay
// valid until the process ends.
Corpus& Data() {
  static Corpus* data = [] {
    auto* d = new Corpus;
    d->photo.push_back(lzwbench::MakePhoto(4000, 3000));
    // The argument runs 1, 978, 1955 up to 47874, so no two pages are made from the same value.
    for (uint32_t i = 0; i < 50; ++i) d->fax.push_back(lzwbench::MakeFax(i * 977 + 1));
    auto save = [](std::vector<PageBitmap>& pages, std::vector<std::string>& files, const char* stem) {
      for (size_t i = 0; i < pages.size(); ++i) {
        files.push_back(BenchDir() + "/" + stem + std::to_string(i) + ".tif");
        // The decode benchmarks read what Korvel's own writer produced here, and Strips depends on
        // that writer's header layout. Without these files there is nothing to measure, hence the
        // abort.
        if (ImgSavePage(files.back().c_str(), &pages[i], FT_TIFF_LZW) != IMG_OK) std::abort();
      }
    };
    save(d->photo, d->photoFiles, "photo");
    save(d->fax, d->faxFiles, "fax");
    return d;
  }();
  return *data;
}

// One iteration loads the whole set, so the fax figure is for 50 pages, not one. Reading the file
// and freeing the page are inside the timing.
void KorvelDecode(benchmark::State& st, bool fax) {
  const auto& files = fax ? Data().faxFiles : Data().photoFiles;
  for (auto _ : st) {
    for (const auto& f : files) {
      PageBitmap page;
      if (lzwbench::LoadFile(f, page) != IMG_OK) st.SkipWithError("load failed");
      ImgFreePage(&page);
    }
  }
}

// Each save goes to the same out.tif, so the disk holds one result at a time. File output is part
// of the measured time.
void KorvelEncode(benchmark::State& st, bool fax) {
  auto& pages = fax ? Data().fax : Data().photo;
  std::string out = BenchDir() + "/out.tif";
  for (auto _ : st)
    for (auto& p : pages)
      if (ImgSavePage(out.c_str(), &p, FT_TIFF_LZW) != IMG_OK) st.SkipWithError("save failed");
}

// The codec alone, as libtiff is measured: the strip from memory into a
// plain buffer of file rows, and plain rows into a strip.
struct Strip {
  // Everything in the file after the header.
  std::vector<uint8_t> data;
  // Size once decoded: bytes per packed row times the height.
  size_t rawBytes;
};

// Reads the files back and cuts off their headers, so that decoding can later run from memory
// alone.
std::vector<Strip> Strips(bool fax) {
  const auto& files = fax ? Data().faxFiles : Data().photoFiles;
  const auto& pages = fax ? Data().fax : Data().photo;
  std::vector<Strip> strips;
  for (size_t i = 0; i < files.size(); ++i) {
    std::vector<uint8_t> file;
    FILE* f = std::fopen(files[i].c_str(), "rb");
    // ch is an int so that EOF stays distinct from a data byte of 0xFF.
    for (int ch; (ch = std::fgetc(f)) != EOF;) file.push_back(static_cast<uint8_t>(ch));
    std::fclose(f);
    // An 8-bit file also carries a TIFF colour map of 3 x 256 two-byte entries, 1536 bytes, so its
    // strip starts at 198 + 1536 = 1734. These offsets fit only files laid out as the save in Data
    // writes them.
    size_t header = pages[i].BitsPerPixel == 1 ? 198 : 198 + 6 * 256;
    strips.push_back({std::vector<uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(header), file.end()),
                      size_t{img::RowBytesFor(pages[i].Width, pages[i].BitsPerPixel)} * pages[i].Height});
  }
  return strips;
}

void KorvelStripDecode(benchmark::State& st, bool fax) {
  std::vector<Strip> strips = Strips(fax);
  // Sized from the first strip and reused for the rest, so no strip in a set may decode to more
  // than the first one.
  std::vector<uint8_t> buf(strips[0].rawBytes);
  for (auto _ : st) {
    for (const auto& s : strips) {
      img::LzwDecoder d;
      img::LzwStartDecoder(d, 8, s.rawBytes);
      img::LzwSource src;
      src.cur = s.data.data();
      src.end = s.data.data() + s.data.size();
      img::LzwRows rows;
      rows.pos = buf.data();
      rows.end = buf.data() + s.rawBytes;  // one long row
      rows.remaining = s.rawBytes;
      // The single row spans the whole strip, so when it is full there is no next row to set up,
      // and the callback just returns false. The decoder is then expected to report kRowsDone.
      rows.rowDone = [](img::LzwRows&) { return false; };
      if (img::LzwDecodeTiff(d, src, rows) != img::LzwEnd::kRowsDone) st.SkipWithError("decode failed");
      // A decoder is started for each strip, so its block is released for each strip too, inside
      // the timing.
      img::FreeBlock(d.t);
    }
  }
}

// libtiff gets its rows ready in a buffer (packed bits, or palette indices);
// Korvel expands them from the page inside the save.
std::vector<uint8_t> PlainRows(const PageBitmap& p) {
  uint32_t rowBytes = img::RowBytesFor(p.Width, p.BitsPerPixel);
  // Rows in the page lie stride bytes apart, while the output is packed at rowBytes, so any
  // padding is dropped.
  uint32_t stride = img::RowStrideFor(p.Width, p.BitsPerPixel);
  // The 0xFF fill can only matter to 1-bit pages, because the copy for other depths overwrites
  // each row completely.
  std::vector<uint8_t> rows(size_t{rowBytes} * p.Height, 0xFF);
  for (uint32_t y = 0; y < p.Height; ++y) {
    uint8_t* r = &rows[size_t{y} * rowBytes];
    if (p.BitsPerPixel == 1) {
      // The line table runs bottom up: with a height of 2200, output row 0 comes from entry 2199.
      // Bits is read in output order and needs no flip.
      img::ExpandRunLine(PageLines(p)[p.Height - 1 - y], r, p.Width);
    } else {
      std::memcpy(r, p.Bits + size_t{y} * stride, rowBytes);
    }
  }
  return rows;
}

void KorvelStripEncode(benchmark::State& st, bool fax);

#ifdef KORVEL_HAVE_LIBTIFF
// Works from the file path, so opening and reading the file count here, unlike in
// KorvelStripDecode. The buffer is kept across files and iterations.
void LibtiffDecode(benchmark::State& st, bool fax) {
  const auto& files = fax ? Data().faxFiles : Data().photoFiles;
  std::vector<uint8_t> buf;
  for (auto _ : st)
    for (const auto& f : files)
      if (!bench::LibtiffReadStrips(f, buf)) st.SkipWithError("libtiff failed");
}

void DecodeByTurns(benchmark::State& st, bool fax) {
  bench::LoadByTurns(st, fax ? Data().faxFiles : Data().photoFiles);
}

// The plain rows are prepared before the loop, so the timing covers libtiff's work only: opening,
// setting tags, encoding and closing.
void LibtiffEncode(benchmark::State& st, bool fax) {
  auto& pages = fax ? Data().fax : Data().photo;
  std::vector<std::vector<uint8_t>> rows;
  for (auto& p : pages) rows.push_back(PlainRows(p));
  std::string out = BenchDir() + "/libtiff.tif";
  for (auto _ : st) {
    for (size_t i = 0; i < pages.size(); ++i) {
      const PageBitmap& p = pages[i];
      TIFF* t = TIFFOpen(out.c_str(), "w");
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.Width);
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.Height);
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.BitsPerPixel);
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.BitsPerPixel == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_PALETTE);
      // Makes the whole page one strip, which is why strip 0 below takes all the rows in a single
      // call.
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.Height);
      if (p.BitsPerPixel == 8) {
        std::vector<uint16_t> map(768);
        const uint8_t* pal = PagePalette(p);
        for (int k = 0; k < 256; ++k) {
          // The page palette holds blue, green, red triples, while TIFF wants all reds, then
          // greens, then blues, in 16 bits. Multiplying by 257 maps the full range exactly: 255
          // becomes 65535 and 128 becomes 32896.
          map[k] = static_cast<uint16_t>(pal[3 * k + 2] * 257);
          map[256 + k] = static_cast<uint16_t>(pal[3 * k + 1] * 257);
          map[512 + k] = static_cast<uint16_t>(pal[3 * k] * 257);
        }
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
      }
      if (TIFFWriteEncodedStrip(t, 0, rows[i].data(), static_cast<tmsize_t>(rows[i].size())) < 0)
        st.SkipWithError("libtiff failed");
      // Closing writes the TIFF directory, so it belongs in the timed work.
      TIFFClose(t);
    }
  }
}
#endif

// The context and its I/O buffer are set up once and serve all pages; only the descriptor and the
// encoder are new for each page.
void KorvelStripEncode(benchmark::State& st, bool fax) {
  auto& pages = fax ? Data().fax : Data().photo;
  std::vector<std::vector<uint8_t>> rows;
  for (auto& p : pages) rows.push_back(PlainRows(p));
  std::string out = BenchDir() + "/strip.bin";
  img::Ctx c;
  img::AllocIoBuffer(c);
  for (auto _ : st) {
    for (size_t i = 0; i < pages.size(); ++i) {
      c.fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      {
        // The inner scope ends the encoder's life while c.fd is still open.
        img::LzwEncoder lzw(c, img::LzwForm::kTiff);
        lzw.Start(9, pages[i].BitsPerPixel == 1 ? 0xFF : -1);
        lzw.AddBytes(rows[i].data(), rows[i].size());
        lzw.Finish();
      }
      ::close(c.fd);
      // Keeps the context from holding the number of a closed descriptor.
      c.fd = -1;
    }
  }
}

}  // namespace

// The second argument becomes the name suffix, as in KorvelStripDecode/photo, and the third is
// passed on as fax.
BENCHMARK_CAPTURE(KorvelStripDecode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelStripDecode, fax50, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelStripEncode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelStripEncode, fax50, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelDecode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelDecode, fax50, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelEncode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(KorvelEncode, fax50, true)->Unit(benchmark::kMillisecond);
#ifdef KORVEL_HAVE_LIBTIFF
BENCHMARK_CAPTURE(LibtiffDecode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffDecode, fax50, true)->Unit(benchmark::kMillisecond);
// Asks for at least two seconds of measurement in place of the library's shorter default.
BENCHMARK_CAPTURE(DecodeByTurns, photo, false)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(DecodeByTurns, fax50, true)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_CAPTURE(LibtiffEncode, photo, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LibtiffEncode, fax50, true)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
