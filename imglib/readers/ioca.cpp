#include "readers.h"

namespace img {

void ReadIoca(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
