#include "writers.h"

namespace img {

void SaveTarga(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveTargaRle(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
