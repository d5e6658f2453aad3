// The page data shared by the fax container writers.
#pragma once

#include <cstdint>

#include "../core/context.h"

namespace img {

// Codes the working page in T.4 one-dimensional mode (an EOL before every
// line, six EOLs at the end), mirrors the bit order of every byte, writes it
// at the current file position and returns the number of bytes written.
uint64_t WriteFaxG3Mirrored(Ctx& c);

}  // namespace img
