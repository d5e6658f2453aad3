// The lines of a 1-bit page written out as packed rows (1 = white).
#pragma once

#include <cstddef>

#include "../core/context.h"

namespace img {

// Writes every line of c.page as a row of `rowBytes` bytes, bottom line first
// or top line first. The lines are expanded straight into the output buffer,
// kept white between flushes, so padding after the width is white too.
void PutPackedRows(Ctx& c, size_t rowBytes, bool bottomLineFirst);

}  // namespace img
