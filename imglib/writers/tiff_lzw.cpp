// TIFF LZW writer (Compression 5): the page rows, top first, as one
// continuous code stream in the TIFF form of the encoder, in one strip.
#include "../core/memory.h"
#include "lzwencode.h"
#include "tiff.h"
#include "writers.h"

namespace img {

namespace {

void LzwStrip(Ctx& c) {
  TiffRows rows(c);
  LzwEncoder lzw(c, LzwForm::kTiff);
  lzw.Start(9, c.page.BitsPerPixel == 1 ? 0xFF : -1);  // 0xFF: eight white pixels
  for (uint32_t y = 0; y < c.page.Height; ++y) lzw.AddBytes(rows.Row(y), rows.Bytes());
  lzw.Finish();
}

}  // namespace

void SaveTiffLzw(Ctx& c) { WriteTiffFile(c, 5, LzwStrip); }

}  // namespace img
