// Public interface of the image library: the two records every entry point
// works on, the file-type and result codes, and the core entry points.
#pragma once

#include <cstddef>
#include <cstdint>

using ImgResult = int32_t;

enum : ImgResult {
  IMG_OK = 0,
  IMG_IO_ERROR = -1,
  IMG_NO_MEMORY = -2,
  IMG_BAD_DATA = -3,
  IMG_NOT_FOUND = -4,
  IMG_UNSUPPORTED_COMPRESSION = -5,
  IMG_BAD_HEADER = -6,
  IMG_UNSUPPORTED_DEPTH = -7,
  IMG_UNKNOWN_FORMAT = -8,
  IMG_NO_RESOLUTION = -9,
};

enum FileType : int32_t {
  FT_BITFAX = 0,
  FT_DCX = 1,
  FT_FAXIT = 2,
  FT_GIF = 3,
  FT_IOCA_G4 = 4,
  FT_PSEG = 5,
  FT_OS2_BMP12 = 6,
  FT_OS2_BMP20 = 7,
  FT_PCX = 8,
  FT_QL2 = 9,
  FT_TARGA = 10,
  FT_TARGA_RLE = 11,
  FT_TIFF_RAW = 12,
  FT_TIFF_MH = 13,
  FT_TIFF_G3 = 14,
  FT_TIFF_G4 = 15,
  FT_TIFF_PACKBITS = 16,
  FT_TIFF_LZW = 17,
  FT_WIN_BMP = 18,
  FT_WINFAX = 19,
  FT_OS2_BMP_ARRAY = 20,
  FT_IOCA_MMR = 21,
  FT_PHOTOCD = 22,
  FT_PHOTOCD_OVERVIEW = 23,
  FT_FLIC = 24,
};

constexpr int32_t kFileTypeCount = 25;
constexpr int32_t kSaveTypeCount = 20;
// Paths up to this many bytes (without the NUL) are accepted; longer ones are
// refused rather than cut.
constexpr size_t kMaxPathLength = 4095;

// One page in memory. 4, 8 and 24-bit pages hold rows top row first, each
// padded to RowStride; 1-bit pages hold a line table (bottom line first) of
// run-length lines in a run store.
struct PageBitmap {
  uint32_t Width;
  uint32_t Height;
  uint32_t XResolution;
  uint32_t YResolution;
  uint32_t BitsPerPixel;
  void* PaletteOrLines;     // 768-byte BGR palette, or uint8_t*[Height] lines
  uint8_t* Bits;            // pixel rows, or the base of the run store
  uintptr_t PaletteHandle;  // the application's; carried through untouched
};

// One image file.
struct FileInfo {
  int32_t FileType;
  int32_t CurrentPage;
  int32_t PageCount;
  uint32_t FileSize;
  void* PageTable;  // built by detection for multi-page formats; the caller frees it
  char FileName[kMaxPathLength + 1];
};

// The rendering request (also the rectangle of ImgCrop).
struct ViewRecord {
  int32_t ScrollX;
  int32_t ScrollY;
  uint32_t Zoom;  // page pixels per 256 view pixels
  uint8_t* DestBits;
  uint32_t DestWidth;
  uint32_t DestHeight;
  uint32_t Contrast;  // 0 Light, 1 Medium, 2 Normal, 3 Dark, 4 Scale to gray
};

inline uint8_t* PagePalette(const PageBitmap& p) { return static_cast<uint8_t*>(p.PaletteOrLines); }
inline uint8_t** PageLines(const PageBitmap& p) { return static_cast<uint8_t**>(p.PaletteOrLines); }

// The message shown for a result code (the texts of strings 791..799).
const char* ImgResultText(ImgResult code);

ImgResult ImgQueryFile(FileInfo* file);
ImgResult ImgLoadPage(FileInfo* file, PageBitmap* page);
// Fills the page's Width, Height, BitsPerPixel and resolution as ImgLoadPage
// would, from the headers, without decoding the pixels (fax containers,
// whose height is their line count, and page segments are loaded and
// dropped). The page holds no memory afterwards. A header the load refuses is
// refused alike; broken pixel data may go unnoticed.
ImgResult ImgDescribePage(FileInfo* file, PageBitmap* page);
ImgResult ImgFreePage(PageBitmap* page);
ImgResult ImgSavePage(const char* fileName, PageBitmap* page, int32_t fileType);
// Releases a PageTable left in a FileInfo by detection and clears the field.
void ImgFreePageTable(FileInfo* file);
