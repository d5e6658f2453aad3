#include "readers.h"

namespace img {

void ReadBitFax(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void ReadFaxIt(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void ReadQl2(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void ReadWinFax(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
