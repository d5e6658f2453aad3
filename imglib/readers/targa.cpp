#include "readers.h"

namespace img {

void ReadTarga(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
