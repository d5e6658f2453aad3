// Fax-coded data written by libtiff (through netpbm's pnmtotiff), for tests
// that wrap it in other containers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testkit.h"

namespace kt {

// Binary PBM (P4, 1 = black) of an RGB image: black where not white.
std::vector<uint8_t> WritePbm(const Rgb& img);

// Codes a 1-bit page with `pnmtotiff OPTIONS` (say "-g4" or "-g3 -lsb2msb")
// into a single strip and returns the strip's bytes; empty on failure.
std::vector<uint8_t> LibtiffStrip(const PageBitmap& page, const std::string& options);

}  // namespace kt
