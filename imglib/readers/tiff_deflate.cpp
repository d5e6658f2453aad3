// TIFF Deflate strips (Compression 8, and 32946 as older writers tag them):
// one zlib stream per strip into the row sink, which finishes each row
// (differencing, colour order) as it does for LZW.
#include "../core/io.h"
#include "inflate.h"
#include "tiff_strips.h"

namespace img {

namespace {

void SinkPut(InflateOutput& out, const uint8_t* data, size_t n) { static_cast<TiffRowSink*>(out.owner)->Put(data, n); }

}  // namespace

void DecodeDeflateStrip(Ctx& c, uint64_t offset, TiffRowSink& sink, InflateMemory& mem) {
  if (sink.StripDone()) return;
  InflateOutput out;
  out.put = SinkPut;
  out.owner = &sink;
  out.limit = sink.StripBytesLeft();
  InflateSource src = StripSource<InflateSource>(c, offset);
  // NOTE: the strip is complete when its rows are, whatever follows them in
  // the stream; a stream that ends or goes bad before its last row fails the
  // page.
  Inflate(src, out, mem);
  if (!sink.StripDone()) Fail(IMG_BAD_DATA);
}

}  // namespace img
