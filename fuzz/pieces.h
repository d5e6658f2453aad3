// Fuzz input handed to a stream decoder in small pieces, so that codes and
// blocks straddle the refills (the decoders' sources have the same shape).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

struct Pieces {
  const uint8_t* data;
  size_t size, at;
};

template <typename Source>
bool NextPiece(Source& s) {
  Pieces& p = *static_cast<Pieces*>(s.owner);
  if (p.at >= p.size) return false;
  size_t n = p.size - p.at < 37 ? p.size - p.at : 37;
  s.cur = p.data + p.at;
  s.end = s.cur + n;
  p.at += n;
  return true;
}

}  // namespace fuzz
