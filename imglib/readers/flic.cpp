#include "readers.h"

namespace img {

void ReadFlic(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
