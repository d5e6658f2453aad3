// Page loading: detection when needed, the reader for the file type, then the
// adjustments shared by every format.
#include <cstring>

#include "../readers/readers.h"
#include "detect.h"
#include "filetypes.h"
#include "io.h"
#include "lines.h"
#include "memory.h"

namespace img {

namespace {

using Reader = void (*)(Ctx&);

// Indexed by FileType.
constexpr Reader kReaders[kFileTypeCount] = {
    ReadBitFax,  // 0
    ReadPcx,     // 1 DCX
    ReadFaxIt,   // 2
    ReadGif,     // 3
    ReadIoca,    // 4
    ReadPseg,    // 5
    ReadBmp,     // 6
    ReadBmp,     // 7
    ReadPcx,     // 8
    ReadQl2,     // 9
    ReadTarga,   // 10
    ReadTarga,   // 11
    ReadTiff,    // 12
    ReadTiff,    // 13
    ReadTiff,    // 14
    ReadTiff,    // 15
    ReadTiff,    // 16
    ReadTiff,    // 17
    ReadBmp,     // 18
    ReadWinFax,  // 19
    ReadBmpArray,         // 20
    ReadIoca,             // 21
    ReadPhotoCd,          // 22
    ReadPhotoCdOverview,  // 23
    ReadFlic,             // 24
};

void DefaultResolution(PageBitmap& p) {
  if (p.XResolution != 0) return;
  if (p.Width == kFaxWidth) {
    p.XResolution = 204;
    p.YResolution = p.Height < 1200 ? 98 : 196;
  } else if (p.Width >= 2400) {
    p.XResolution = p.YResolution = 300;
  } else {
    p.XResolution = p.YResolution = 200;
  }
}

// Low-resolution fax lines are shown twice; the run lines are shared.
bool DoublesLines(const PageBitmap& p) {
  if (p.BitsPerPixel != 1 || p.XResolution / 2 < p.YResolution) return false;
  return uint64_t{p.Height} * 2 <= kMaxHeight;  // beyond the limit the page stays undoubled
}

void DoubleGeometry(PageBitmap& p) {
  p.Height *= 2;
  p.YResolution *= 2;
}

void DoubleLines(PageBitmap& p) {
  if (!DoublesLines(p)) return;
  auto* doubled = static_cast<uint8_t**>(AllocBlock(size_t{p.Height} * 2 * sizeof(uint8_t*)));
  if (!doubled) Fail(IMG_NO_MEMORY);
  uint8_t** old = PageLines(p);
  for (uint32_t i = 0; i < p.Height; ++i) doubled[2 * i] = doubled[2 * i + 1] = old[i];
  FreeBlock(old);
  p.PaletteOrLines = doubled;
  DoubleGeometry(p);
}

// Types a description loads in full: the fax containers hold no page size
// (the height is the number of lines the data decodes to), and a page
// segment's cell fields, which can refuse the file, are read only as the
// raster is placed.
bool DescribedByLoading(int32_t type) {
  return IsFaxType(type) || type == FT_PSEG;
}

bool NeedsPhotometricInversion(const Ctx& c) {
  switch (c.file.FileType) {
    case FT_TIFF_RAW:
    case FT_TIFF_PACKBITS:
    case FT_TIFF_LZW:  // libtiff writes MinIsWhite LZW fax pages too
      return c.tiff.photometric == 0;
    case FT_TIFF_MH:
    case FT_TIFF_G3:
    case FT_TIFF_G4:
      return c.tiff.photometric == 1;
    default:
      return false;
  }
}

ImgResult LoadOrDescribe(FileInfo* file, PageBitmap* page, bool describe) {
  if (!file || !page) return IMG_BAD_HEADER;
  Ctx c;
  c.file = *file;
  c.page = *page;
  c.requestWord = page->Width;
  c.page.PaletteOrLines = nullptr;
  c.page.Bits = nullptr;
  c.page.XResolution = c.page.YResolution = 0;
  bool detected = false;
  if (c.file.PageTable == nullptr) {
    int32_t wanted = c.file.CurrentPage;
    ImgResult r = RunDetection(c);
    if (r != IMG_OK) return r;
    c.file.CurrentPage = wanted;
    detected = true;
  }
  auto undoDetection = [&] {
    if (detected) FreePageTableOf(c.file);
  };
  if (c.file.CurrentPage < 1 || c.file.CurrentPage > c.file.PageCount || c.file.FileType < 0 ||
      c.file.FileType >= kFileTypeCount) {
    undoDetection();
    return IMG_BAD_HEADER;
  }
  c.io.bitReverseOnRead = false;
  c.describeOnly = describe && !DescribedByLoading(c.file.FileType);
  try {
    AllocIoBuffer(c);
    bool stopped = false;
    try {
      kReaders[c.file.FileType](c);
    } catch (const Described&) {
      stopped = true;
    }
    CloseFile(c);
    DefaultResolution(c.page);
    if (stopped) {
      FreePageMemory(c.page);  // a palette the reader had filled
      if (DoublesLines(c.page)) DoubleGeometry(c.page);
    } else {
      DoubleLines(c.page);
      if (NeedsPhotometricInversion(c)) InvertPage(c.page);
      if (describe) FreePageMemory(c.page);
    }
  } catch (const Failure& f) {
    CloseFile(c);
    FreePageMemory(c.page);
    undoDetection();
    return f.code;
  } catch (const std::bad_alloc&) {
    CloseFile(c);
    FreePageMemory(c.page);
    undoDetection();
    return IMG_NO_MEMORY;
  }
  *file = c.file;
  *page = c.page;
  return IMG_OK;
}

}  // namespace

}  // namespace img

ImgResult ImgLoadPage(FileInfo* file, PageBitmap* page) { return img::LoadOrDescribe(file, page, false); }

ImgResult ImgDescribePage(FileInfo* file, PageBitmap* page) { return img::LoadOrDescribe(file, page, true); }
