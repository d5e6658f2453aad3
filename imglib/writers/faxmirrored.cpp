#include "faxmirrored.h"

namespace img {

uint64_t WriteFaxG3Mirrored(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
