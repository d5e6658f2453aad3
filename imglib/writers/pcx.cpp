#include "writers.h"

namespace img {

void SavePcx(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
