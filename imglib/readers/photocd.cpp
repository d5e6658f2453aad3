#include "readers.h"

namespace img {

void ReadPhotoCd(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void ReadPhotoCdOverview(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
