#include "readers.h"

namespace img {

void ReadGif(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
