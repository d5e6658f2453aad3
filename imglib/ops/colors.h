// The conversions of ImgModifyColors that lower the depth.
#pragma once

#include <cstdint>

#include "core/context.h"

namespace img {

enum class ColourMethod { kBest = 0, kDither = 1, kDiffusion = 2 };

// Build the new page in c.page from the old one (whose memory the entry
// protocol frees on success).
void ReduceToOneBit(Ctx& c, ColourMethod method);
void ReduceToFourBits(Ctx& c, ColourMethod method);
void ReduceToEightBits(Ctx& c, ColourMethod method);  // from 24 bits

}  // namespace img
