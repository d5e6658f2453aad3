#include "readers.h"

namespace img {

void ReadPcx(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
