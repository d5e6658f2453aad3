// Scale to the fax width and Scale x2. 1-bit pages are rebuilt run by run,
// never through a bitmap of the whole page.
#include <algorithm>
#include <cstring>

#include "core/filetypes.h"
#include "core/lines.h"
#include "entry.h"
#include "ops.h"
#include "resample.h"

namespace img {

namespace {

constexpr uint32_t kFaxRowBytes = kFaxWidth / 8;

// Narrow pages are centred between white margins, line for line.
void CentreOnFaxLine(Ctx& c, const PageBitmap& old) {
  const uint32_t margin = (kFaxWidth - old.Width) / 2;
  uint8_t** lines = PageLines(old);
  for (uint32_t i = 0; i < old.Height; ++i) {
    if (i > 0 && lines[i] == lines[i - 1]) {  // a shared pair stays shared
      RepeatLastLine(c);
      continue;
    }
    std::memset(c.lineBuffer, 0xFF, kFaxRowBytes);
    ForEachBlackRun(lines[i], old.Width, [&](uint32_t s, uint32_t n) { ClearSpan(c.lineBuffer, s + margin, n); });
    AppendPackedLine(c);
  }
}

// Wide pages shrink by f / 256 in both directions; the old lines that fall on
// one new line are merged black over white, so thin strokes survive.
void ReduceToFaxLine(Ctx& c, const PageBitmap& old) {
  const uint64_t f = (uint64_t{old.Width} * 256) / kFaxWidth;
  // NOTE: the carry is tested in 64 bits. At f = 256 the step is exactly 2^32,
  // which a 32-bit step would hold as 0 and so merge the whole page into one line.
  const uint64_t step = (uint64_t{1} << 40) / f;
  uint64_t acc = 0;
  uint8_t** lines = PageLines(old);
  uint32_t i = 0;
  while (i < old.Height) {
    std::memset(c.lineBuffer, 0xFF, kFaxRowBytes);
    for (;;) {
      ForEachBlackRun(lines[i], old.Width, [&](uint32_t s, uint32_t n) {
        uint32_t d0 = static_cast<uint32_t>((uint64_t{s} * 256) / f);
        uint32_t d1 = static_cast<uint32_t>((uint64_t{s + n} * 256) / f);
        if (d0 >= kFaxWidth) return;
        d1 = std::min(std::max(d1, d0 + 1), kFaxWidth);
        ClearSpan(c.lineBuffer, d0, d1 - d0);
      });
      if (++i == old.Height) break;
      acc += step;
      if (acc >> 32) {
        acc &= 0xFFFFFFFFu;
        break;
      }
    }
    AppendPackedLine(c);
  }
  c.page.Height = LinesStored(c);
}

void ScaleOneBitToFax(Ctx& c) {
  PageBitmap old = BeginNewPage(c, kFaxWidth, c.page.Height, 1);
  StartOneBitPage(c, false);  // from entry 0 (the bottom line) upward, as the old table is read
  if (old.Width < kFaxWidth) {
    CentreOnFaxLine(c, old);
  } else {
    ReduceToFaxLine(c, old);
  }
  c.page.XResolution = 204;
  c.page.YResolution = 196;
}

// Every run length doubles; two separate lines per old line.
uint8_t* DoubleLine(const uint8_t* r, uint32_t width, uint8_t* out) {
  uint32_t pos = 0;
  for (;;) {
    uint32_t white = std::min(GetRun(r), width - pos);
    out = PutRun(out, 2 * white);
    pos += white;
    if (*r == 0 || pos >= width) break;
    uint32_t black = std::min(GetRun(r), width - pos);
    out = PutRun(out, 2 * black);
    pos += black;
    if (pos >= width) break;
  }
  out[0] = out[1] = out[2] = 0;
  return out + 3;
}

void DoubleOneBit(Ctx& c) {
  // Doubled widths over 32767 do not fit a run code: refused with -6 here.
  PageBitmap old = BeginNewPage(c, c.page.Width * 2, c.page.Height * 2, 1);
  WorkArea line(MaxRunLineBytes(c.page.Width));
  StartOneBitPage(c, false);
  uint8_t** lines = PageLines(old);
  for (uint32_t i = 0; i < old.Height; ++i) {
    DoubleLine(lines[i], old.Width, line.data());
    AppendRunLine(c, line.data());
    AppendRunLine(c, line.data());
  }
}

}  // namespace

}  // namespace img

ImgResult ImgScaleToFax(PageBitmap* page) {
  using namespace img;
  return RunPageOperation(page, [](Ctx& c) {
    if (c.page.BitsPerPixel == 1) {
      ScaleOneBitToFax(c);
      return;
    }
    uint32_t f = std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{c.page.Width} * 256) / kFaxWidth));
    uint64_t newHeight = (uint64_t{c.page.Height} * 256) / f;
    ResampleColourPage(c, kFaxWidth, static_cast<uint32_t>(std::min<uint64_t>(newHeight, ~0u)), 0, 0, f, f);
  });
}

ImgResult ImgScaleDouble(PageBitmap* page) {
  using namespace img;
  return RunPageOperation(page, [](Ctx& c) {
    if (c.page.BitsPerPixel == 1) {
      DoubleOneBit(c);
      return;
    }
    ResampleColourPage(c, c.page.Width * 2, c.page.Height * 2, 0, 0, 128, 128);
  });
}
