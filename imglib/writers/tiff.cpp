#include "writers.h"

namespace img {

void SaveTiffRaw(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveTiffMh(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveTiffG3(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveTiffG4(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }
void SaveTiffPackBits(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
