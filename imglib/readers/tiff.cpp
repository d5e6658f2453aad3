#include "readers.h"

namespace img {

void ReadTiff(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
