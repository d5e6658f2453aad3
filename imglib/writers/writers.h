// Writer entries of the save table. A writer lays its format out through the
// context's buffer (PutByte ... FlushOutput) into the open output file, may
// seek back to patch a header, and throws a Failure on error. The save entry
// point closes, renames or removes the file.
#pragma once

#include "../core/context.h"

namespace img {

void SaveBitFax(Ctx& c);
void SavePcx(Ctx& c);  // 1 (with the DCX prefix) and 8
void SaveFaxIt(Ctx& c);
void SaveGif(Ctx& c);
void SaveIoca(Ctx& c);
void SavePseg(Ctx& c);
void SaveOs2Bmp12(Ctx& c);
void SaveOs2Bmp20(Ctx& c);
void SaveQl2(Ctx& c);
void SaveTarga(Ctx& c);
void SaveTargaRle(Ctx& c);
void SaveTiffRaw(Ctx& c);
void SaveTiffMh(Ctx& c);
void SaveTiffG3(Ctx& c);
void SaveTiffG4(Ctx& c);
void SaveTiffPackBits(Ctx& c);
void SaveTiffLzw(Ctx& c);
void SaveWinBmp(Ctx& c);
void SaveWinFax(Ctx& c);

}  // namespace img
