// Runs one LZW decoder over fuzz input in memory: the first byte chooses the
// root size (GIF) and the row length, the rest is the code stream, refilled
// in small pieces so that codes straddle the refills.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "pieces.h"
#include "readers/lzwdecode.h"

namespace fuzz {

struct RowSink {
  std::vector<uint8_t> page;
  size_t rowBytes, rows, row = 0;
};

inline bool NextRow(img::LzwRows& r) {
  RowSink& k = *static_cast<RowSink*>(r.owner);
  if (++k.row == k.rows) return false;
  r.pos = k.page.data() + k.row * k.rowBytes;
  r.end = r.pos + k.rowBytes;
  return true;
}

template <typename DecodeFn>
void RunLzw(const uint8_t* data, size_t size, uint32_t rootBits, DecodeFn decode) {
  if (size < 1) return;
  RowSink sink;
  sink.rowBytes = 1 + data[0] % 61;
  sink.rows = 200;
  sink.page.assign(sink.rowBytes * sink.rows, 0);
  img::LzwDecoder d;
  img::LzwStartDecoder(d, rootBits);
  Pieces pieces{data + 1, size - 1, 0};
  img::LzwSource src;
  src.refill = NextPiece<img::LzwSource>;
  src.owner = &pieces;
  img::LzwRows rows;
  rows.pos = sink.page.data();
  rows.end = rows.pos + sink.rowBytes;
  rows.remaining = sink.page.size();
  rows.rowDone = NextRow;
  rows.owner = &sink;
  decode(d, src, rows);
  img::FreeBlock(d.t);
}

}  // namespace fuzz
