#include "writers.h"

namespace img {

void SaveGif(Ctx&) { Fail(IMG_UNSUPPORTED_COMPRESSION); }

}  // namespace img
