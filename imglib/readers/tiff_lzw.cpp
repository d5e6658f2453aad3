// TIFF LZW strips (Compression 5, TIFF 6.0 section 13) into the row sink,
// which finishes each row (differencing, colour order).
#include <memory>

#include "../core/io.h"
#include "../core/memory.h"
#include "lzwdecode.h"
#include "tiff_strips.h"

namespace img {

namespace {

bool SinkRowDone(LzwRows& out) {
  TiffRowSink& sink = *static_cast<TiffRowSink*>(out.owner);
  bool more = sink.RowDone();
  out.pos = sink.pos;
  out.end = sink.end;
  return more;
}

bool SinkTakeRows(LzwRows& out, const uint8_t* rows, size_t count) {
  TiffRowSink& sink = *static_cast<TiffRowSink*>(out.owner);
  bool more = sink.TakeRows(rows, count);
  out.pos = sink.pos;
  out.end = sink.end;
  return more;
}

}  // namespace

void DecodeLzwStrip(Ctx& c, uint64_t offset, TiffRowSink& sink) {
  if (sink.StripDone()) return;
  LzwRows out;
  out.pos = sink.pos;
  out.end = sink.end;
  out.remaining = sink.StripBytesLeft();
  LzwDecoder d;
  LzwStartDecoder(d, 8, out.remaining);
  std::unique_ptr<LzwTables, void (*)(void*)> tables(d.t, FreeBlock);
  out.rowDone = SinkRowDone;
  out.owner = &sink;
  if (sink.RowsArePageRows()) {
    // 1-bit rows are encoded into run lines straight from the decoder's
    // output, without a copy.
    out.takeRows = SinkTakeRows;
    out.rowBytes = sink.FileRowBytes();
  }
  LzwSource src = StripSource<LzwSource>(c, offset);
  // NOTE: the strip is complete when its rows are, with or without an
  // EndOfInformation code, as libtiff reads it; a strip that ends or goes
  // bad before its last row fails the page.
  LzwDecodeTiff(d, src, out);
  if (!sink.StripDone()) Fail(IMG_BAD_DATA);
}

}  // namespace img
