// Run lines of 1-bit pages and the buffer windows of file reading.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/io.h"
#include "core/cpu.h"
#include "core/lines.h"
#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& row, uint32_t width) {
  Bytes out(img::MaxRunLineBytes(width) + 8, 0xEE);
  uint8_t* end = img::PackedToRunLine(row.data(), width, out.data());
  out.resize(static_cast<size_t>(end - out.data()));
  return out;
}

// Expands into a row of bytes left from before, followed by guard bytes:
// the expansion writes every byte of the row, and the guard bytes must stay
// as they are (it stores whole blocks, and the last one is cut at the row).
Bytes Expand(const Bytes& line, uint32_t width) {
  const size_t rowBytes = (width + 7) / 8;
  Bytes row(rowBytes + 8, 0x5A);
  std::fill(row.begin() + static_cast<std::ptrdiff_t>(rowBytes), row.end(), 0xEE);
  img::ExpandRunLine(line.data(), row.data(), width);
  EXPECT_EQ(Bytes(row.begin() + static_cast<std::ptrdiff_t>(rowBytes), row.end()), Bytes(8, 0xEE))
      << "written past a row of width " << width;
  row.resize(rowBytes);
  return row;
}

TEST(RunLine, RunLengthsTakeOneOrTwoBytes) {
  struct Case {
    uint32_t len;
    Bytes bytes;
  } cases[] = {{0, {0x00}}, {127, {0x7F}}, {128, {0x80, 0x80}}, {255, {0x80, 0xFF}}, {256, {0x81, 0x00}},
               {32767, {0xFF, 0xFF}}};
  for (const Case& c : cases) {
    uint8_t buf[2] = {};
    uint8_t* end = img::PutRun(buf, c.len);
    EXPECT_EQ(Bytes(buf, end), c.bytes) << c.len;
    const uint8_t* r = buf;
    EXPECT_EQ(img::GetRun(r), c.len);
    EXPECT_EQ(r, end);
  }
}

TEST(RunLine, PackedRowsEncodeAsTheDefinedBytes) {
  struct Case {
    const char* what;
    uint32_t width;
    Bytes row;
    Bytes line;
  } cases[] = {
      {"all white, no padding", 16, {0xFF, 0xFF}, {16, 0, 0, 0}},
      {"all black", 16, {0x00, 0x00}, {0, 16, 0, 0, 0}},
      {"white to the width, black padding", 12, {0xFF, 0xF0}, {12, 0, 0, 0, 0}},
      {"white to the width, white padding", 12, {0xFF, 0xFF}, {12, 0, 0, 0}},
      {"black padding after a black run is cut", 12, {0xFF, 0x00}, {8, 4, 0, 0, 0}},
      {"starts black", 8, {0x0F}, {0, 4, 4, 0, 0, 0}},
      {"alternating", 8, {0x55}, {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}},
      {"single black pixel, white padding", 1, {0x7F}, {0, 1, 0, 0, 0, 0}},
      {"single white pixel wide", 1, {0x80}, {1, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Encode(c.row, c.width), c.line) << c.what;
}

// Lines that no packed row encodes to: runs past the width are cut there,
// and the words a line leaves white are white.
TEST(RunLine, RunLinesExpandCutAtTheWidth) {
  struct Case {
    const char* what;
    uint32_t width;
    Bytes line;
    Bytes row;
  } cases[] = {
      {"black run past the width", 12, {4, 100, 0, 0, 0}, {0xF0, 0x0F}},
      {"black run past the width of a word", 64, {60, 0x80, 200, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}},
      {"white run past the width", 10, {0x80, 200, 5, 0, 0, 0}, {0xFF, 0xFF}},
      {"black across three words, white after", 200, {1, 0x80, 190, 0, 0, 0},
       {0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0xFF}},
      {"only the last pixel of a second word", 72, {127, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"the last pixel of a 72-pixel row", 72, {71, 1, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.line, c.width), c.row) << c.what;
}

// Lines of any content against a pixel-by-pixel walk of the runs: short runs
// (taken eight pairs at a time), long and two-byte runs, white runs of 0
// between black ones, two-byte black runs of 0, runs going on past the width
// and lines that end early, in rows of every width up to 130 and of widths
// around the ends of the bulk decoding (30000) and of the largest page.
// Runs a check with the processor's fast conversions and again with the
// portable ones.
template <typename F>
void OnEveryPath(F&& check) {
  struct Restore {
    ~Restore() { img::testing::UsePortablePaths(false); }
  } restore;
  for (bool portable : {false, true}) {
    SCOPED_TRACE(portable ? "portable path" : "processor's path");
    img::testing::UsePortablePaths(portable);
    check();
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(RunLine, AnyLineExpandsAsAPixelWalkDoes) {
  auto walk = [](const Bytes& line, uint32_t width) {
    Bytes row((width + 7) / 8, 0xFF);
    const uint8_t* r = line.data();
    for (uint64_t pos = 0;;) {
      pos += img::GetRun(r);
      if (*r == 0) break;
      const uint32_t len = img::GetRun(r);
      for (uint64_t x = pos; x < pos + len && x < width; ++x) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
      pos += len;
    }
    return row;
  };
  kt::Lcg rng(29);
  auto pick = [&](uint32_t n) { return (rng.Next() >> 8) % n; };
  auto runOf = [&](int form) -> uint32_t {
    switch (form) {
      case 0: return pick(4);                                     // dithered
      case 1: return pick(8) == 0 ? 100 + pick(2000) : pick(30);  // text, long white gaps
      case 2: return 100 + pick(28);                              // near the one-byte limit
      default: return pick(16) == 0 ? pick(32768) : pick(128);    // anything
    }
  };
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 130; ++w) widths.push_back(w);
  for (uint32_t w : {255u, 256u, 1727u, 1728u, 1729u, 2048u, 29999u, 30000u, 30001u, 31000u, 32766u, 32767u})
    widths.push_back(w);
  for (int i = 0; i < 30; ++i) widths.push_back(1 + pick(32767));
  OnEveryPath([&] {
    for (uint32_t width : widths) {
      for (int form = 0; form < 4; ++form) {
        Bytes line;
        uint64_t covered = 0;
        const uint64_t reach = pick(4) == 0 ? pick(width) : width + pick(300);  // some lines stop early
        while (covered < reach) {
          const uint32_t white = runOf(form);
          uint32_t black = runOf(form);
          if (pick(20) == 0) {
            line.insert(line.end(), {0x80, 0x00});  // a white run of 0 in two bytes
          } else {
            line.resize(line.size() + 2);
            line.resize(static_cast<size_t>(img::PutRun(line.data() + line.size() - 2, white) - line.data()));
          }
          if (black == 0 || pick(40) == 0) {
            line.insert(line.end(), {0x80, 0x00});  // a black run of 0 that does not end the line
            black = 0;
          } else {
            line.resize(line.size() + 2);
            line.resize(static_cast<size_t>(img::PutRun(line.data() + line.size() - 2, black) - line.data()));
          }
          covered += white + black;
        }
        line.push_back(static_cast<uint8_t>(pick(100)));  // the last white run, then the end
        line.insert(line.end(), {0, 0, 0});
        ASSERT_EQ(Expand(line, width), walk(line, width)) << "width " << width << " form " << form;
      }
    }
  });
}

TEST(RunLine, SixteenShortRunsOnEitherSideOfA64PixelSpanExpand) {
  // Sixteen one-byte runs whose changes span 56 to 72 pixels from any start
  // in a byte, some of them 0 (two changes at one pixel), the page's edge
  // near or not: blocks whose changes share bytes with the block before and
  // after, on every path.
  const uint32_t widths[] = {400, 100};
  OnEveryPath([&] {
    for (uint32_t width : widths) {
      for (uint32_t start = 0; start < 16; ++start) {
        for (uint32_t span = 56; span <= 72; ++span) {
          for (uint32_t zeros = 0; zeros < 3; ++zeros) {
            // White `start`, then fourteen runs (`zeros` white ones of 0) and
            // a black one that ends the span, which the sixteen run bytes
            // from the line's start cover; then white 3, black 2.
            std::vector<uint32_t> runs = {start};
            uint32_t left = span;
            for (uint32_t k = 1; k < 15; ++k) {
              const uint32_t r = k % 2 == 0 && k / 2 <= zeros ? 0 : span / 16;
              runs.push_back(r);
              left -= r;
            }
            runs.insert(runs.end(), {left, 3, 2});
            Bytes line, row((width + 7) / 8, 0xFF);
            uint32_t x = 0;
            for (size_t k = 0; k < runs.size(); ++k) {
              line.push_back(static_cast<uint8_t>(runs[k]));
              const uint32_t from = std::min(x, width);
              if (k % 2) img::ClearSpan(row.data(), from, std::min(x + runs[k], width) - from);
              x += runs[k];
            }
            line.insert(line.end(), {50, 0, 0, 0});
            ASSERT_EQ(Expand(line, width), row) << "width " << width << ", start " << start << ", span " << span
                                                << ", zeros " << zeros;
          }
        }
      }
    }
  });
}

TEST(RunLine, LongRunsAcrossWordsRoundTrip) {
  // 128 and 127 pixel runs either side of 64-bit word boundaries.
  uint32_t width = 1728;
  Bytes row((width + 7) / 8, 0xFF);
  img::ClearSpan(row.data(), 63, 128);
  img::ClearSpan(row.data(), 400, 127);
  img::ClearSpan(row.data(), 1727, 1);
  Bytes line = Encode(row, width);
  // white 63, black 128, white 209, black 127, white 1200, black 1
  Bytes expect = {63, 0x80, 128, 0x80 | (209 >> 8), 209 & 0xFF, 127, 0x80 | (1200 >> 8), 1200 & 0xFF, 1, 0, 0, 0};
  EXPECT_EQ(line, expect);
  EXPECT_EQ(Expand(line, width), row);
}

TEST(RunLine, RandomRowsRoundTripThroughEveryForm) {
  kt::Lcg rng(7);
  for (uint32_t width : {1u, 7u, 9u, 31u, 32u, 33u, 63u, 64u, 65u, 1727u, 1728u, 1729u, 2592u}) {
    for (int trial = 0; trial < 20; ++trial) {
      Bytes row((width + 7) / 8);
      // Runs of random lengths, some of them long.
      bool black = rng.Next() & 1;
      for (uint32_t x = 0; x < width;) {
        uint32_t len = 1 + rng.Next() % (trial % 3 == 0 ? 3 : 300);
        for (uint32_t i = 0; i < len && x < width; ++i, ++x)
          if (!black) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        black = !black;
      }
      Bytes line = Encode(row, width);
      Bytes expanded = Expand(line, width);
      // Padding bits come back white.
      Bytes masked = row;
      if (width % 8) masked.back() |= static_cast<uint8_t>(0xFF >> (width % 8));
      ASSERT_EQ(expanded, masked) << "width " << width;

      std::vector<uint32_t> changes(width + 3);
      size_t n = img::RunLineToChanges(line.data(), width, changes.data());
      Bytes again(img::MaxRunLineBytes(width) + 8);
      uint8_t* end = img::ChangesToRunLine(changes.data(), n + 3, width, again.data());
      again.resize(static_cast<size_t>(end - again.data()));
      ASSERT_EQ(Expand(again, width), masked);
    }
  }
}

// The word-wise encoder against a pixel-by-pixel walk, byte for byte:
// changes at word edges, black and white words, runs either side of 128,
// padding bits of either colour, rows of several 2048-pixel chunks (the
// encoder finds the changes a chunk at a time) and runs across whole chunks.
TEST(RunLine, PackedRowsEncodeAsAPixelWalkDoes) {
  auto walk = [](const Bytes& row, uint32_t width) {
    Bytes out(img::MaxRunLineBytes(width) + 8);
    uint8_t* w = out.data();
    auto pixel = [&](uint32_t x) { return static_cast<uint32_t>(row[x / 8] >> (7 - x % 8)) & 1; };
    uint32_t colour = 1, run = 0;
    for (uint32_t x = 0; x < width; ++x) {
      if (pixel(x) != colour) {
        w = img::PutRun(w, run);
        colour ^= 1;
        run = 0;
      }
      ++run;
    }
    w = img::PutRun(w, run);
    if (width % 8 && pixel(width) != colour) *w++ = 0;
    for (int i = 0; i < 3; ++i) *w++ = 0;
    out.resize(static_cast<size_t>(w - out.data()));
    return out;
  };
  kt::Lcg rng(11);
  OnEveryPath([&] {
    for (uint32_t width : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 127u, 128u, 129u, 200u, 1728u, 1729u, 2000u, 2047u, 2048u,
                           2049u, 4100u, 32767u}) {
      for (int form = 0; form < 7; ++form) {
        Bytes row((width + 7) / 8);
        for (uint8_t& b : row) {
          switch (form) {
            case 0: b = static_cast<uint8_t>(rng.Next() >> 8); break;              // noise
            case 1: b = 0xFF; break;                                               // white
            case 2: b = 0x00; break;                                               // black
            default: b = (rng.Next() >> 9) % 4 ? (form % 2 ? 0xFF : 0x00) : static_cast<uint8_t>(rng.Next() >> 8);
          }
        }
        if (form == 5) {
          // Single pixels flipped at the edges of 64-pixel words.
          for (uint32_t x = 63; x + 1 < width; x += 64) row[x / 8] ^= 0x01, row[(x + 1) / 8] ^= 0x80;
        }
        if (form == 6) {
          // Noise in the first and last 40 bytes only, white between.
          for (size_t k = 0; k < row.size(); ++k)
            row[k] = k < 40 || k + 40 >= row.size() ? static_cast<uint8_t>(rng.Next() >> 8) : 0xFF;
        }
        ASSERT_EQ(Encode(row, width), walk(row, width)) << "width " << width << " form " << form;
      }
    }
  });
}

// Pages built row by row, or a few rows at a time, copy the line of a row
// that repeats the one before; every line must still be what its row alone
// encodes to. Each row is the
// one before with a few edits (spans painted, words replaced, words made all
// white or all black) or none at all, and lines of other kinds in between
// (changes, a repeated entry) must break the chain.
TEST(RunLine, RowsBelowEachOtherEncodeAsEachAloneDoes) {
  kt::Lcg rng(23);
  for (uint32_t width : {1u, 8u, 63u, 64u, 65u, 200u, 1728u, 1729u, 4100u, 5000u, 32767u}) {
    const uint32_t rowBytes = (width + 7) / 8;
    const uint32_t height = width > 5000 ? 60 : 300;
    img::Ctx c;
    c.page.Width = width;
    c.page.Height = height;
    img::StartOneBitPage(c, true);
    Bytes row(rowBytes, 0xFF);
    std::vector<Bytes> rows(height);
    std::vector<bool> packed(height);
    // Rows go in batches of 1 to 4 (a batch of one is AppendPackedRow).
    Bytes batch;
    size_t batchRows = 1;
    auto flush = [&] {
      const size_t n = batch.size() / rowBytes;
      if (n == 1) img::AppendPackedRow(c, batch.data());
      if (n > 1) img::AppendPackedRows(c, batch.data(), n, rowBytes);
      batch.clear();
      batchRows = 1 + (rng.Next() >> 8) % 4;
    };
    for (uint32_t y = 0; y < height; ++y) {
      const uint32_t edits = (rng.Next() >> 8) % 4;
      for (uint32_t e = 0; e < edits; ++e) {
        const uint32_t kind = (rng.Next() >> 8) % 4;
        const uint32_t word = (rng.Next() >> 8) % ((rowBytes + 7) / 8);
        const uint32_t from = word * 8, to = std::min(rowBytes, from + 8);
        if (kind == 0 || kind == 1) {
          const uint32_t x = (rng.Next() >> 8) % width;
          const uint32_t len = std::min(width - x, 1 + (rng.Next() >> 8) % (kind ? 3 : 400));
          for (uint32_t k = x; k < x + len; ++k) {
            const auto bit = static_cast<uint8_t>(0x80 >> (k % 8));
            if (kind) {
              row[k / 8] ^= bit;
            } else if (y % 2) {
              row[k / 8] |= bit;
            } else {
              row[k / 8] &= static_cast<uint8_t>(~bit);
            }
          }
        } else if (kind == 2) {
          for (uint32_t k = from; k < to; ++k) row[k] = static_cast<uint8_t>(rng.Next() >> 16);
        } else {
          std::memset(&row[from], (rng.Next() >> 8) & 1 ? 0xFF : 0x00, to - from);
        }
      }
      rows[y] = row;
      packed[y] = true;
      const uint32_t what = (rng.Next() >> 8) % 16;
      if (what < 2) flush();
      switch (what) {
        case 0: {
          // A line of another kind between two rows.
          const uint32_t change = (rng.Next() >> 8) % width;
          img::AppendChanges(c, &change, 1);
          rows[y].assign(rowBytes, 0xFF);
          img::ClearSpan(rows[y].data(), change, width - change);
          packed[y] = false;
          break;
        }
        case 1:
          if (y > 0) {
            img::RepeatLastLine(c);
            rows[y] = rows[y - 1];
            packed[y] = packed[y - 1];
            break;
          }
          [[fallthrough]];
        default:
          batch.insert(batch.end(), row.begin(), row.end());
          if (batch.size() / rowBytes >= batchRows) flush();
      }
    }
    flush();
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* line = PageLines(c.page)[height - 1 - y];
      if (packed[y]) {
        const Bytes alone = Encode(rows[y], width);
        ASSERT_EQ(Bytes(line, line + alone.size()), alone) << "width " << width << " row " << y;
      } else {
        ASSERT_EQ(Expand(Bytes(line, line + img::RunLineContentLength(line) + 3), width), rows[y]) << "width " << width;
      }
    }
    img::FreePageMemory(c.page);
  }
}

TEST(RunLine, ClearSpanStaysInsideItsPixels) {
  for (uint32_t start = 0; start < 24; ++start)
    for (uint32_t len = 1; start + len <= 40; ++len) {
      Bytes row(5, 0xFF);
      img::ClearSpan(row.data(), start, len);
      for (uint32_t x = 0; x < 40; ++x) {
        bool black = !((row[x / 8] >> (7 - x % 8)) & 1);
        ASSERT_EQ(black, x >= start && x < start + len) << start << "+" << len << " at " << x;
      }
    }
}

PageBitmap DoubledPage() {
  // Lines starting white, starting black, all white and all black, each shared by two entries.
  PageBitmap base = kt::MakeOneBitPage(50, 4, [](uint32_t x, uint32_t y) {
    switch (y) {
      case 0: return x >= 10 && x < 20;
      case 1: return x < 5 || x >= 45;
      case 2: return false;
      default: return true;
    }
  });
  auto** doubled = static_cast<uint8_t**>(img::AllocBlock(8 * sizeof(uint8_t*)));
  for (int i = 0; i < 8; ++i) doubled[i] = PageLines(base)[i / 2];
  img::FreeBlock(base.PaletteOrLines);
  base.PaletteOrLines = doubled;
  base.Height = 8;
  return base;
}

TEST(RunLine, ContentLengthStopsAtTheFirstRunOfZero) {
  // Lines of one-byte runs (taken sixteen at a time) with two-byte runs and
  // the end at every place in a 16-byte step, laid at every offset before a
  // 4 KB boundary, where the sixteen-byte reads stop.
  struct Case {
    const char* what;
    Bytes runs;  // the content; the line ends with three zeros after it
  };
  Bytes dithered;
  for (int i = 0; i < 61; ++i) dithered.push_back(static_cast<uint8_t>(1 + i % 4));
  Bytes mixed = dithered;
  mixed.insert(mixed.begin() + 20, {0x85, 0x00});  // a two-byte run whose low byte is 0
  mixed.insert(mixed.begin() + 40, {0x80, 0x00});  // a white or black run of 0 in two bytes
  Bytes startsBlack = {0};  // the first white run may be 0
  startsBlack.insert(startsBlack.end(), dithered.begin(), dithered.end());
  const Case cases[] = {
      {"dithered", dithered},
      {"two-byte runs among them", mixed},
      {"starts black", startsBlack},
      {"one run", {72}},
  };
  alignas(4096) static uint8_t pages[3 * 4096];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The line cut after each of its runs: the content is the runs kept, or
    // the first run when none is.
    std::vector<size_t> cuts = {0};
    for (const uint8_t* r = k.runs.data(); r < k.runs.data() + k.runs.size();) {
      img::GetRun(r);
      cuts.push_back(static_cast<size_t>(r - k.runs.data()));
    }
    for (size_t cut : cuts) {
      Bytes line(k.runs.begin(), k.runs.begin() + static_cast<long>(cut));
      line.insert(line.end(), {0, 0, 0});
      for (size_t before = 0; before < 40; ++before) {
        std::memset(pages, 0x11, sizeof pages);  // one-byte runs beyond the end
        uint8_t* at = pages + 2 * 4096 - before;
        std::memcpy(at, line.data(), line.size());
        ASSERT_EQ(std::max<size_t>(cut, 1), img::RunLineContentLength(at))
            << "cut " << cut << ", " << before << " bytes before the boundary";
      }
    }
  }
}

TEST(InvertPage, OneBitInvertsEachSharedLineOnceAndTwiceRestoresBytes) {
  PageBitmap page = DoubledPage();
  std::vector<Bytes> before;
  for (uint32_t i = 0; i < page.Height; ++i) {
    const uint8_t* l = PageLines(page)[i];
    before.emplace_back(l, l + img::RunLineContentLength(l) + 3);
  }
  kt::Rgb original = kt::PageToRgb(page);
  img::InvertPage(page);
  kt::Rgb inverted = kt::PageToRgb(page);
  for (size_t i = 0; i < original.px.size(); ++i) ASSERT_EQ(inverted.px[i], 255 - original.px[i]) << i;
  img::InvertPage(page);
  for (uint32_t i = 0; i < page.Height; ++i) {
    const uint8_t* l = PageLines(page)[i];
    EXPECT_EQ(Bytes(l, l + before[i].size()), before[i]) << "line " << i;
  }
  ImgFreePage(&page);
}

TEST(InvertPage, ColourPagesInvertPaletteOrPixels) {
  std::vector<uint8_t> pal(768);
  for (int i = 0; i < 768; ++i) pal[i] = static_cast<uint8_t>(i * 7);
  PageBitmap p8 = kt::MakeIndexedPage(5, 3, 8, pal, [](uint32_t x, uint32_t y) { return uint8_t(x + y); });
  Bytes pixels(p8.Bits, p8.Bits + 8 * 3);
  img::InvertPage(p8);
  EXPECT_EQ(Bytes(p8.Bits, p8.Bits + 8 * 3), pixels);
  for (int i = 0; i < 768; ++i) ASSERT_EQ(PagePalette(p8)[i], static_cast<uint8_t>(~pal[i]));
  ImgFreePage(&p8);

  PageBitmap p24 = kt::MakeRgbPage(3, 2, [](uint32_t x, uint32_t y) { return 0x102030u * (x + 1) + y; });
  kt::Rgb before = kt::PageToRgb(p24);
  img::InvertPage(p24);
  kt::Rgb after = kt::PageToRgb(p24);
  for (size_t i = 0; i < before.px.size(); ++i) ASSERT_EQ(after.px[i], 255 - before.px[i]);
  ImgFreePage(&p24);
}

TEST(FlipRows, SwapsWholeRows) {
  for (uint32_t h : {1u, 2u, 5u}) {
    PageBitmap p = kt::MakeRgbPage(7, h, [](uint32_t x, uint32_t y) { return x * 3 + y * 1000; });
    kt::Rgb before = kt::PageToRgb(p);
    img::FlipRows(p);
    kt::Rgb after = kt::PageToRgb(p);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < 7; ++x) ASSERT_EQ(0, std::memcmp(after.at(x, y), before.at(x, h - 1 - y), 3));
    ImgFreePage(&p);
  }
}

TEST(RunStore, GrowsPastManyMegabytesWithoutMoving) {
  // A dense page (a run every pixel) needs far more than the first commit.
  img::Ctx c;
  c.page.Width = 4000;
  c.page.Height = 3000;
  img::StartOneBitPage(c, true);
  uint8_t* base = c.page.Bits;
  Bytes row(500, 0x55);
  for (uint32_t y = 0; y < 3000; ++y) img::AppendPackedRow(c, row.data());
  EXPECT_EQ(c.page.Bits, base);
  EXPECT_GT(c.runWritePos - base, 8 << 20);
  EXPECT_EQ(Expand(Bytes(PageLines(c.page)[0], c.runWritePos), 4000), row);
  img::FreePageMemory(c.page);
}

// Builds a page whose run store grows to about `bytes` (dense rows of 1000 px).
void GrowPage(img::Ctx& c, size_t bytes) {
  c.page.Width = 1000;
  c.page.Height = static_cast<uint32_t>(bytes / 1000 + 1);
  img::StartOneBitPage(c, true);
  Bytes row(125, 0x55);
  for (uint32_t y = 0; y < c.page.Height; ++y) img::AppendPackedRow(c, row.data());
}

bool AllZero(const uint8_t* from, const uint8_t* to) {
  return std::all_of(from, to, [](uint8_t b) { return b == 0; });
}

TEST(RunStore, AReleasedStoreIsReusedZeroedAndLargeOnesAreNot) {
  // A page of a few hundred KB: the next page gets the same store back, with
  // all its committed memory cleared, not just the lines.
  img::Ctx a;
  GrowPage(a, 300 << 10);
  uint8_t* base = a.page.Bits;
  std::memset(base, 0xAB, static_cast<size_t>(a.commitEnd - base));
  img::FreePageMemory(a.page);
  img::Ctx b;
  b.page.Width = 1000;
  b.page.Height = 10;
  img::StartOneBitPage(b, true);
  EXPECT_EQ(b.page.Bits, base);
  EXPECT_GE(b.commitEnd - b.page.Bits, 300 << 10);
  EXPECT_TRUE(AllZero(b.page.Bits, b.commitEnd));
  // Writing up to the commit end needs no new commit and faults nowhere.
  std::memset(b.page.Bits, 1, static_cast<size_t>(b.commitEnd - b.page.Bits));
  img::FreePageMemory(b.page);

  // A store of many megabytes is given back to the system, not kept.
  img::Ctx big;
  GrowPage(big, 12 << 20);
  img::FreePageMemory(big.page);
  for (int i = 0; i < 3; ++i) {
    img::Ctx next;
    next.page.Width = 100;
    next.page.Height = 1;
    img::StartOneBitPage(next, true);
    EXPECT_LT(next.commitEnd - next.page.Bits, 1 << 20);
    EXPECT_TRUE(AllZero(next.page.Bits, next.commitEnd));
    img::FreePageMemory(next.page);
  }
}

TEST(RunStore, ThreadsNeverShareAStore) {
  // Pages built and freed on several threads at once: each sees its store
  // zeroed and keeps its own bytes until it frees it.
  std::vector<std::thread> threads;
  std::atomic<int> bad{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 40; ++i) {
        img::Ctx c;
        GrowPage(c, size_t{40 + 20 * static_cast<size_t>(t)} << 10);
        uint8_t* end = c.commitEnd;
        if (!AllZero(c.runWritePos, end)) ++bad;
        std::memset(c.page.Bits, 0x10 + t, static_cast<size_t>(end - c.page.Bits));
        std::this_thread::yield();
        if (!std::all_of(c.page.Bits, end, [t](uint8_t v) { return v == 0x10 + t; })) ++bad;
        img::FreePageMemory(c.page);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// Buffer windows over a file of known bytes.
class Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = kt::TempPath("window.bin");
    Bytes data(300000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    data_ = data;
    kt::WriteBytes(path_, data);
    std::strcpy(c_.file.FileName, path_.c_str());
    img::AllocIoBuffer(c_);
    img::OpenImageFile(c_);
  }
  std::string path_;
  Bytes data_;
  img::Ctx c_;
};

TEST_F(Windows, PositionWindowReusesTheBufferOnlyInsideItsFirst56K) {
  img::PositionWindow(c_, 1000);
  img::Span s = img::PositionWindow(c_, 1000 + 0xE000 - 1);
  EXPECT_EQ(c_.io.bufferFilePos, 1000u);
  EXPECT_EQ(s.data[0], data_[1000 + 0xE000 - 1]);
  s = img::PositionWindow(c_, 1000 + 0xE000);
  EXPECT_EQ(c_.io.bufferFilePos, 1000u + 0xE000);
  EXPECT_EQ(s.data, c_.io.start);
  s = img::PositionWindow(c_, 999);
  EXPECT_EQ(c_.io.bufferFilePos, 999u);
  EXPECT_EQ(s.data[0], data_[999]);
}

TEST_F(Windows, ReadsNeverShowBytesPastTheEnd) {
  img::Span s = img::PositionWindow(c_, data_.size() - 10);
  EXPECT_EQ(s.size, 10u);
  EXPECT_EQ(s.data[9], data_.back());
  EXPECT_EQ(s.data[10], 0);  // cleared, not stale
  s = img::PositionWindow(c_, data_.size() + 100);
  EXPECT_EQ(s.size, 0u);
}

TEST_F(Windows, RefillContinuesAtTheFirstUnconsumedByte) {
  img::Span s = img::PositionWindow(c_, 5);
  s = img::RefillFromUnconsumed(c_, s.data + 0xF123);
  EXPECT_EQ(s.data[0], data_[5 + 0xF123]);
  EXPECT_EQ(c_.io.bufferFilePos, 5u + 0xF123);
}

TEST_F(Windows, BitReversalAppliesOnlyToFullBufferReads) {
  c_.io.bitReverseOnRead = true;
  img::ReadChunkAt(c_, 0, 128);
  EXPECT_EQ(c_.io.start[1], data_[1]);
  img::ReadChunkAt(c_, 0, img::kIoBufferSize);
  EXPECT_EQ(c_.io.start[1], img::kBitReverse[data_[1]]);
}

TEST_F(Windows, ByteStreamReadsAcrossRefillsAndStopsAtTheEnd) {
  img::ByteStream in(c_, 70000);
  Bytes got(200000);
  EXPECT_EQ(in.Read(got.data(), got.size()), 200000u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data_.begin() + 70000));
  EXPECT_EQ(in.Skip(1000000), data_.size() - 270000);
  EXPECT_EQ(in.Next(), -1);
}

}  // namespace
