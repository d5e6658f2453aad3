#include "writers.h"

namespace img {

void SaveBitFax(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveFaxIt(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveQl2(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveWinFax(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
