#include "writers.h"

namespace img {

void SaveTiffLzw(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
