// Reader entries of the load table. Each reader builds the working page of
// the context (allocating PaletteOrLines and Bits) or throws a Failure; the
// load entry point frees whatever the reader allocated when it fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "../core/context.h"

namespace img {

void ReadBmp(Ctx& c);       // 6, 7, 18
void ReadBmpArray(Ctx& c);  // 20
void ReadTiff(Ctx& c);      // 12..17
void ReadPcx(Ctx& c);       // 1, 8
void ReadBitFax(Ctx& c);    // 0
void ReadFaxIt(Ctx& c);     // 2
void ReadQl2(Ctx& c);       // 9
void ReadWinFax(Ctx& c);    // 19
void ReadGif(Ctx& c);       // 3
void ReadIoca(Ctx& c);      // 4, 21
void ReadPseg(Ctx& c);      // 5
void ReadTarga(Ctx& c);     // 10, 11
void ReadPhotoCd(Ctx& c);   // 22
void ReadPhotoCdOverview(Ctx& c);  // 23
void ReadFlic(Ctx& c);      // 24

// TIFF directory parsing shared by detection and the reader: interprets the
// IFD at `offset` into c.tiff (defaults first) and returns the next IFD
// offset. Reads the directory from the file.
uint32_t ParseTiffIfd(Ctx& c, uint32_t offset);
// Reads XResolution/YResolution rationals into the working page when the
// directory had a ResolutionUnit other than 0.
void ReadTiffResolution(Ctx& c);
// FileType for a TIFF Compression value, or -1.
int32_t TiffFileTypeFor(uint32_t compression);

// A PCX header, as detection and the reader accept it: versions 0 and 2 to
// 5 (there is no version 1; a Targa image with a 10-byte ID and a colour map
// begins 0A 01 01), run-length encoding 1 or 0 for rows stored as they are
// (GraphicsMagick writes those).
inline bool IsPcxHeader(const uint8_t* h) { return h[0] == 0x0A && h[1] < 6 && h[1] != 1 && h[2] <= 1; }

}  // namespace img
