// The table of file types: names shown to the user, file patterns, short
// names for the command line, and for the writable types the depths accepted.
#pragma once

#include <cstdint>

#include "imglib.h"

struct FileTypeEntry {
  const char* name;       // name in the application's list
  const char* pattern;    // file pattern of the Open and Save As lists
  const char* shortName;  // command-line name
  uint32_t depthMask;     // bit n set: n bits per pixel accepted (0: not writable)
};

// Indexed by FileType, 0..24.
extern const FileTypeEntry kFileTypes[25];

constexpr uint32_t DepthBit(uint32_t bitsPerPixel) { return bitsPerPixel < 32 ? 1u << bitsPerPixel : 0; }
// The fax file types, which hold only pages of the fax width.
inline bool IsFaxType(int32_t type) {
  return type == FT_BITFAX || type == FT_FAXIT || type == FT_QL2 || type == FT_WINFAX;
}
constexpr uint32_t kFaxWidth = 1728;
// True when a page of this depth can be saved as the type.
bool SaveDepthAllowed(int32_t type, uint32_t bitsPerPixel);
// The type for a number or short name, or -1.
int32_t FileTypeFromName(const char* text);
