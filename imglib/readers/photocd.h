// Internals of the Photo CD reader shared by its files: the planes of one
// image (PhotoYCC, luminance and two chrominance planes), plane doubling and
// the Huffman-coded residuals of the 4base and 16base resolutions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

struct PcdPlane {
  uint8_t* data = nullptr;  // allocated for the final size, used from the start
  uint32_t width = 0, height = 0;  // current size
};

// Doubles a plane of w x h held at the start of its buffer into 2w x 2h in
// place: pixels between samples are the rounded mean of their neighbours.
void DoublePlane(PcdPlane& p);

// One 12-bit direct look-up table of residual codes: entry = value | length << 8
// (length 0: no code starts with these bits).
struct PcdHuffman {
  uint16_t entry[4096];
};

// Reads `count` tables from the file at `offset` (fails with -3 when the
// tables are not all there).
void ReadPcdHuffman(Ctx& c, uint64_t offset, PcdHuffman* tables, int count);

// Adds the residual rows found from `offset` on to the planes (0 = Y, 1 = C1,
// 2 = C2; a null plane or a missing table skips that plane's rows). `height`
// is the luminance height that ends the data. Returns the file offset of the
// sector boundary after the end marker (or after the end of the file).
uint64_t DecodePcdResiduals(Ctx& c, uint64_t offset, PcdPlane* const planes[3], const PcdHuffman* const tables[3],
                            uint32_t height);

}  // namespace img
