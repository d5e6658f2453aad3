// TIFF LZW strips (compression 5).
#include "tiff_strips.h"

namespace img {

void DecodeLzwStrip(Ctx&, uint64_t, TiffRowSink&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
