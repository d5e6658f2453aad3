// The zlib stream decoder over arbitrary input: the first two bytes choose
// the output limit, the rest is the stream, refilled in small pieces so that
// codes and stored blocks straddle the refills. The output must stay within
// the limit.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pieces.h"
#include "readers/inflate.h"

namespace {

struct Collected {
  std::vector<uint8_t> bytes;
  uint64_t limit;
};

void Put(img::InflateOutput& o, const uint8_t* data, size_t n) {
  Collected& c = *static_cast<Collected*>(o.owner);
  c.bytes.insert(c.bytes.end(), data, data + n);
  if (c.bytes.size() > c.limit) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Collected out;
  out.limit = (uint64_t{data[0]} << 8 | data[1]) * 16;
  fuzz::Pieces pieces{data + 2, size - 2, 0};
  img::InflateSource src;
  src.refill = fuzz::NextPiece<img::InflateSource>;
  src.owner = &pieces;
  img::InflateOutput o;
  o.put = Put;
  o.owner = &out;
  o.limit = out.limit;
  img::Inflate(src, o);
  return 0;
}
