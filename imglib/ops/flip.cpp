// Invert, mirror (left to right) and flip (top to bottom). On 1-bit pages no
// pixel is decoded: invert changes one byte per line, mirror reverses the run
// codes in place and flip exchanges line pointers.
#include <algorithm>
#include <cstring>

#include "core/lines.h"
#include "entry.h"
#include "ops.h"

namespace img {

namespace {

constexpr size_t kMirrorWorkSize = 65536;

// Reverses the run codes of one line in place. The codes are copied, each
// unchanged, into the work area from its end backwards; a line with an even
// number of codes ends black, so its mirror image starts with a white run of
// 0. That byte comes out of the spare terminator byte every line keeps.
void MirrorLine(uint8_t* line, uint32_t width, uint8_t* work) {
  uint8_t* w = work + kMirrorWorkSize;
  const uint8_t* r = line;
  size_t count = 0;
  uint32_t sum = 0;
  do {
    const uint8_t* code = r;
    sum += GetRun(r);
    size_t n = static_cast<size_t>(r - code);
    w -= n;
    std::memcpy(w, code, n);
    ++count;
    // Runs past the width (or a 16-bit zero at a code boundary) end the line.
  } while (sum < width && !(r[0] == 0 && r[1] == 0) && w - work >= 2);
  uint8_t* out = line;
  if (count % 2 == 0) *out++ = 0;
  std::memcpy(out, w, static_cast<size_t>(work + kMirrorWorkSize - w));
}

void MirrorOneBit(PageBitmap& p, uint8_t* work) {
  uint8_t** lines = PageLines(p);
  for (uint32_t i = 0; i < p.Height; ++i) {
    // Neighbouring entries that share a line (doubled fax lines) are mirrored once.
    if (i > 0 && lines[i] == lines[i - 1]) continue;
    MirrorLine(lines[i], p.Width, work);
  }
}

void MirrorFourBit(PageBitmap& p, uint8_t* work) {
  uint32_t stride = RowStrideFor(p.Width, 4);
  uint32_t w = p.Width;
  for (uint32_t y = 0; y < p.Height; ++y) {
    uint8_t* row = p.Bits + size_t{y} * stride;
    // The pad nibble of an odd width stays where it is.
    std::memcpy(work, row, (w + 1) / 2);
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t from = w - 1 - x;
      uint8_t v = (work[from / 2] >> (from % 2 ? 0 : 4)) & 0x0F;
      uint8_t& b = row[x / 2];
      b = x % 2 ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | v << 4);
    }
  }
}

template <size_t N>
void MirrorBytes(PageBitmap& p) {
  uint32_t stride = RowStrideFor(p.Width, N * 8);
  for (uint32_t y = 0; y < p.Height; ++y) {
    uint8_t* row = p.Bits + size_t{y} * stride;
    for (uint32_t l = 0, r = p.Width - 1; l < r; ++l, --r) {
      for (size_t k = 0; k < N; ++k) std::swap(row[l * N + k], row[r * N + k]);
    }
  }
}

}  // namespace

}  // namespace img

ImgResult ImgInvert(PageBitmap* page) {
  return img::RunPageOperation(page, [](img::Ctx& c) { img::InvertPage(c.page); });
}

ImgResult ImgMirror(PageBitmap* page) {
  using namespace img;
  return RunPageOperation(page, [](Ctx& c) {
    WorkArea work(kMirrorWorkSize);
    switch (c.page.BitsPerPixel) {
      case 1: MirrorOneBit(c.page, work.data()); break;
      case 4: MirrorFourBit(c.page, work.data()); break;
      case 8: MirrorBytes<1>(c.page); break;
      case 24: MirrorBytes<3>(c.page); break;
      default: Fail(IMG_UNSUPPORTED_DEPTH);
    }
  });
}

ImgResult ImgFlipVertical(PageBitmap* page) {
  using namespace img;
  return RunPageOperation(page, [](Ctx& c) {
    if (c.page.BitsPerPixel == 1) {
      std::reverse(PageLines(c.page), PageLines(c.page) + c.page.Height);
    } else {
      FlipRows(c.page);
    }
  });
}
