#include "writers.h"

namespace img {

void SaveIoca(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
