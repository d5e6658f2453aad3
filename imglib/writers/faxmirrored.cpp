#include "faxmirrored.h"

#include "../core/io.h"
#include "../core/lines.h"
#include "faxencode.h"

namespace img {

namespace {
// Fax files keep the least significant bit first (fill order 2).
void MirrorAndWrite(Ctx& c, size_t count, void*) {
  ReverseBitOrder(c.io.start, count);
  WriteChunk(c, c.io.start, count);
  c.outCount += count;
}
}  // namespace

uint64_t WriteFaxG3Mirrored(Ctx& c) {
  c.outCount = 0;
  EncodeFaxPage(c, FaxCoding::kG3, MirrorAndWrite);
  // The last, partly filled byte is written with zero bits after the codes.
  MirrorAndWrite(c, c.outPos + (c.bitPos ? 1 : 0), nullptr);
  return c.outCount;
}

}  // namespace img
