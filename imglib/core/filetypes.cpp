/*
 * Holds one table row per file type and answers two questions from it: whether a page depth can be
 * saved as a type, and which type a command-line word means. Both use the row position as the type
 * code, so neither searches by code.
 */
#include "filetypes.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
constexpr uint32_t kAll = DepthBit(1) | DepthBit(4) | DepthBit(8) | DepthBit(24);
constexpr uint32_t kOne = DepthBit(1);
}  // namespace

// Rows must stay in the order of the FileType values, with the writable types in rows 0 to 19.
const FileTypeEntry kFileTypes[25] = {
    {"BITFAX", "*.bfx", "bitfax", kOne},
    {"DCX", "*.DCX", "dcx", kAll},
    {"FAXIT", "*.0??", "faxit", kOne},
    {"GIF", "*.GIF", "gif", DepthBit(1) | DepthBit(4) | DepthBit(8)},
    {"IBM IOCA G4", "*.*", "ioca", kOne},
    {"IBM PSEG", "*.*", "pseg", kOne},
    {"OS/2 1.2 BMP", "*.bmp", "os2bmp12", kAll},
    {"OS/2 2.0 BMP", "*.bmp", "os2bmp20", kAll},
    {"PCX", "*.pcx", "pcx", kAll},
    {"QL2 FAX", "*.QFX", "ql2", kOne},
    {"Targa Uncompressed", "*.tga", "tga", DepthBit(1) | DepthBit(8) | DepthBit(24)},
    {"Targa RLE", "*.tga", "tgarle", DepthBit(1) | DepthBit(8) | DepthBit(24)},
    {"TIFF Uncompressed", "*.tif", "tiff", kAll},
    {"TIFF Mod Huffman", "*.tif", "tiffmh", kOne},
    {"TIFF G3", "*.tif", "tiffg3", kOne},
    {"TIFF G4", "*.tif", "tiffg4", kOne},
    {"TIFF PackBits", "*.tif", "tiffpackbits", DepthBit(1) | DepthBit(4) | DepthBit(8)},
    {"TIFF LZW", "*.tif", "tifflzw", kAll},
    {"Windows BMP", "*.bmp", "bmp", kAll},
    {"WinFax Pro", "*.fxs", "winfax", kOne},
    {"OS/2 BMP Array", "*.BMP", "bmparray", 0},
    {"IBM IOCA MMR", "*.*", "iocammr", 0},
    {"Photo CD", "*.PCD", "pcd", 0},
    {"Photo CD Overview", "*.PCD", "pcdoverview", 0},
    {"FLIC", "", "flic", 0},
};

bool SaveDepthAllowed(int32_t type, uint32_t bitsPerPixel) {
  if (type < 0 || type >= 20) return false;
  // A depth of 32 or more gives a zero bit and so is refused. GIF's mask is 0x112, so 24 bits
  // (0x1000000) is refused too.
  return (kFileTypes[type].depthMask & DepthBit(bitsPerPixel)) != 0;
}

int32_t FileTypeFromName(const char* text) {
  // Without the empty check, strtol would stop at the NUL and return 0, a valid type.
  if (!text || !*text) return -1;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  // Only text that is a number to its end counts: "18" gives 18 and "25" gives -1, while "4x" goes
  // on to the name search.
  if (*end == 0) return v >= 0 && v < 25 ? static_cast<int32_t>(v) : -1;
  for (int32_t i = 0; i < 25; ++i)
    if (strcasecmp(text, kFileTypes[i].shortName) == 0) return i;
  return -1;
}
