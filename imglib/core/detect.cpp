// Format detection: thirteen probes over the first 2080 bytes, tried in a
// fixed order; the first that does not reject the file decides.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "../readers/readers.h"
#include "cursor.h"
#include "detect.h"
#include "io.h"
#include "memory.h"

namespace img {

namespace {

constexpr ImgResult kReject = IMG_UNKNOWN_FORMAT;
// Bounds of the page walks: a chain longer than this, or one that comes back
// to an offset already seen, ends the count with the pages found so far.
constexpr int32_t kMaxTablePages = 1023;  // 4096-byte tables keep a 0 slot
constexpr int32_t kMaxArrayElements = 4096;

struct Sample {
  uint8_t b[kSampleSize];
  uint32_t W16(size_t at) const { return Le16(b + at); }
  uint32_t D32(size_t at) const { return Le32(b + at); }
  bool Is(size_t at, const char* text) const { return std::memcmp(b + at, text, std::strlen(text)) == 0; }
};

using Probe = ImgResult (*)(Ctx&, const Sample&);

void Found(Ctx& c, int32_t type, int32_t pages) {
  c.file.FileType = type;
  c.file.PageCount = pages;
  c.file.CurrentPage = 1;
}

uint32_t* NewPageTable(Ctx& c) {
  auto* t = static_cast<uint32_t*>(AllocBlock(4096));
  if (!t) Fail(IMG_NO_MEMORY);
  c.file.PageTable = t;
  return t;
}

ImgResult ProbeBmp(Ctx& c, const Sample& s) {
  PageBitmap& p = c.page;
  if (s.Is(0, "BA")) {
    p.Width = s.W16(32);
    p.Height = s.W16(34);
    p.BitsPerPixel = s.W16(38);
    int32_t pages = 1;
    uint8_t elem[128];
    std::memcpy(elem, s.b, sizeof elem);
    std::unordered_set<uint32_t> seen{0};
    while (Le32(elem + 6) != 0 && pages < kMaxArrayElements) {
      uint32_t next = Le32(elem + 6);
      if (!seen.insert(next).second) break;
      if (ReadAt(c, next, elem, sizeof elem) == 0) break;
      ++pages;
      if (elem[0] != 'B' || elem[1] != 'A') break;
    }
    Found(c, FT_OS2_BMP_ARRAY, pages);
    return IMG_OK;
  }
  if (!s.Is(0, "BM")) return kReject;
  if (s.b[14] == 40) {
    p.Width = s.W16(18);
    p.Height = s.W16(22);
    p.BitsPerPixel = s.b[28];
    Found(c, FT_WIN_BMP, 1);
  } else if (s.W16(14) == 12) {
    p.Width = s.W16(18);
    p.Height = s.W16(20);
    p.BitsPerPixel = s.b[24];
    Found(c, FT_OS2_BMP12, 1);
  } else if (static_cast<int16_t>(s.W16(14)) >= 20) {
    p.Width = s.D32(18);
    p.Height = s.D32(22);
    p.BitsPerPixel = s.b[28];
    Found(c, FT_OS2_BMP20, 1);
  } else {
    return kReject;
  }
  return IMG_OK;
}

void PcxGeometry(Ctx& c, const uint8_t* h) {
  c.pcxPlanes = h[65];
  c.page.BitsPerPixel = uint32_t{h[3]} * h[65];
  c.page.Width = (Le16(h + 8) - Le16(h + 4) + 1) & 0xFFFF;
  c.page.Height = (Le16(h + 10) - Le16(h + 6) + 1) & 0xFFFF;
}

// The resolution words of a PCX header. netpbm stores the image's width and
// height there, which would pass for a resolution (and double the lines of
// a wide 1-bit image): such words leave the resolution unknown.
void PcxResolution(Ctx& c, const uint8_t* h) {
  if (Le16(h + 12) == c.page.Width && Le16(h + 14) == c.page.Height) return;
  c.page.XResolution = Le16(h + 12);
  c.page.YResolution = Le16(h + 14);
}

ImgResult ProbePcx(Ctx& c, const Sample& s) {
  if (!IsPcxHeader(s.b)) return kReject;
  PcxGeometry(c, s.b);
  PcxResolution(c, s.b);
  Found(c, FT_PCX, 1);
  return IMG_OK;
}

ImgResult ProbeTiff(Ctx& c, const Sample& s) {
  bool be;
  if (s.Is(0, "II")) {
    be = false;
  } else if (s.Is(0, "MM")) {
    be = true;
  } else {
    return kReject;
  }
  // BigTIFF (version 43) has 64-bit offsets and 20-byte entries: read as a
  // classic directory it would give a wrong page.
  if ((be ? Be16(s.b + 2) : Le16(s.b + 2)) == 43) return IMG_UNSUPPORTED_COMPRESSION;
  uint32_t* table = NewPageTable(c);
  c.tiff.bigEndian = be;
  uint32_t first = be ? Be32(s.b + 4) : Le32(s.b + 4);
  table[0] = first;
  uint32_t next = ParseTiffIfd(c, first);
  TiffFields firstPage = c.tiff;
  int32_t pages = 1;
  std::unordered_set<uint32_t> seen{first};
  while (next != 0 && pages < kMaxTablePages) {
    table[pages] = next;  // an offset past the end is stored but not counted
    if (next >= c.fileSize) break;
    if (!seen.insert(next).second) {
      table[pages] = 0;
      break;
    }
    ++pages;
    next = ParseTiffIfd(c, next);
  }
  c.tiff = firstPage;
  c.page.Width = c.tiff.width;
  c.page.Height = c.tiff.height;
  c.page.BitsPerPixel = c.tiff.bitsPerPixel;
  c.io.bitReverseOnRead = c.tiff.fillOrder == 2;
  ReadTiffResolution(c);
  int32_t type = TiffFileTypeFor(c.tiff.compression);
  if (type < 0) return IMG_UNSUPPORTED_COMPRESSION;
  Found(c, type, pages);
  return IMG_OK;
}

ImgResult ProbeBitFax(Ctx& c, const Sample& s) {
  if (!s.Is(0, "BIT ") || !s.Is(4, " FAX")) return kReject;
  c.page.BitsPerPixel = 1;
  Found(c, FT_BITFAX, static_cast<int32_t>(s.W16(9)));
  return IMG_OK;
}

ImgResult ProbeWinFaxFaxIt(Ctx& c, const Sample& s) {
  int32_t type;
  if (s.b[80] == 0x00 && s.b[81] == 0x28) {
    type = FT_WINFAX;
  } else if (s.b[0] == 0x00 && s.b[1] == 0x40 && s.b[7] == 0x08 && s.b[8] == 0x00) {
    type = FT_FAXIT;
  } else if (s.Is(0, "WINF") && s.Is(4, "AX")) {
    type = FT_WINFAX;
  } else {
    return kReject;
  }
  c.page.BitsPerPixel = 1;
  Found(c, type, 1);
  return IMG_OK;
}

ImgResult ProbePageSegment(Ctx& c, const Sample& s) {
  if (s.b[0] != 0x5A || s.b[s.b[2] + 1] != 0x5A) return kReject;
  // The dimensions come from the first Image Input Descriptor inside the sample.
  size_t at = 0;
  bool found = false;
  // A field's head is nine bytes and a flagged one's extension length the
  // tenth: all of it must lie inside the sample.
  while (at + 10 <= kSampleSize && s.b[at] == 0x5A) {
    uint32_t len = Be16(s.b + at + 1);
    if (s.b[at + 3] == 0xD3 && s.b[at + 4] == 0xA6 && s.b[at + 5] == 0x7B) {
      size_t data = at + 9;
      if (s.b[at + 6] & 1) data += s.b[at + 9];
      if (data + 22 <= kSampleSize) {
        c.page.Width = Be16(s.b + data + 18);
        c.page.Height = Be16(s.b + data + 20);
        found = true;
      }
      break;
    }
    if (len == 0) break;
    at += 1 + len;
  }
  if (!found) return IMG_BAD_HEADER;
  c.page.BitsPerPixel = 1;
  Found(c, FT_PSEG, 1);
  return IMG_OK;
}

ImgResult ProbeDcx(Ctx& c, const Sample& s) {
  if (s.D32(0) != 987654321u) return kReject;
  uint32_t* table = NewPageTable(c);
  int32_t pages = 0;
  for (size_t at = 4; at + 4 <= kSampleSize && pages < kMaxTablePages; at += 4) {
    uint32_t off = s.D32(at);
    if (off == 0) break;
    table[pages++] = off;
  }
  table[pages] = 0;
  uint8_t h[128] = {};
  if (pages > 0 && ReadAt(c, table[0], h, sizeof h) == sizeof h) {
    PcxGeometry(c, h);
    if (Le16(h + 12) != 640) PcxResolution(c, h);
  }
  Found(c, FT_DCX, pages);
  return IMG_OK;
}

ImgResult ProbeQl2(Ctx& c, const Sample& s) {
  if (!s.Is(0, "QLII") || !s.Is(4, "FA")) return kReject;
  c.page.BitsPerPixel = 1;
  Found(c, FT_QL2, static_cast<int32_t>(s.W16(8)));
  return IMG_OK;
}

ImgResult ProbeIoca(Ctx& c, const Sample& s) {
  if (s.b[2] != 0xD3) return kReject;
  uint32_t second = Be16(s.b);
  if (second + 3 > kSampleSize || s.b[second + 2] != 0xD3) return kReject;
  int compression = IocaCompressionInSample(s.b, kSampleSize);
  if (compression < 0) return IMG_BAD_HEADER;
  int32_t type;
  if (compression == 0x82) {
    type = FT_IOCA_G4;
  } else if (compression == 0x01) {
    type = FT_IOCA_MMR;
  } else {
    return IMG_UNSUPPORTED_COMPRESSION;
  }
  uint32_t* table = NewPageTable(c);
  int32_t pages = 0;
  uint64_t at = 0;
  uint8_t f[6];
  while (pages < kMaxTablePages && ReadAt(c, at, f, 6) == 6 && f[2] == 0xD3) {
    if (f[3] == 0xA8 && f[4] == 0xAF) table[pages++] = static_cast<uint32_t>(at);
    uint32_t len = Be16(f);
    if (len == 0) break;  // a zero length would never move on
    at += len;
  }
  c.page.BitsPerPixel = 1;
  Found(c, type, pages);
  return IMG_OK;
}

ImgResult ProbeGif(Ctx& c, const Sample& s) {
  if (!s.Is(0, "GIF8")) return kReject;
  c.page.Width = s.W16(6);
  c.page.Height = s.W16(8);
  c.page.BitsPerPixel = 2;
  Found(c, FT_GIF, 1);
  return IMG_OK;
}

ImgResult ProbeTarga(Ctx& c, const Sample& s) {
  static constexpr uint8_t kTypes[] = {1, 2, 3, 9, 10, 11};
  static constexpr uint8_t kDepths[] = {4, 8, 16, 24, 32};
  uint8_t type = s.b[2];
  if (s.b[1] > 1 || std::find(std::begin(kTypes), std::end(kTypes), type) == std::end(kTypes)) return kReject;
  // 1-bit grey rows (uncompressed only) are how Pillow and GraphicsMagick
  // store bilevel images.
  const bool bilevel = type == 3 && s.b[16] == 1;
  if ((!bilevel && std::find(std::begin(kDepths), std::end(kDepths), s.b[16]) == std::end(kDepths)) || s.D32(8) != 0)
    return IMG_UNSUPPORTED_COMPRESSION;
  c.page.Width = s.W16(12);
  c.page.Height = s.W16(14);
  c.page.BitsPerPixel = (type == 3 || type == 11) ? 1 : s.b[16];
  Found(c, type >= 9 ? FT_TARGA_RLE : FT_TARGA, 1);
  return IMG_OK;
}

ImgResult ProbePhotoCd(Ctx& c, const Sample& s) {
  if (s.Is(0, "PCD_") && s.Is(4, "OP")) {
    int32_t pages = s.b[11];
    auto* table = static_cast<uint8_t*>(AllocBlock(static_cast<size_t>(pages)));
    if (!table) Fail(IMG_NO_MEMORY);
    std::memcpy(table, s.b + 12, static_cast<size_t>(pages));
    c.file.PageTable = table;
    Found(c, FT_PHOTOCD_OVERVIEW, pages);
    return IMG_OK;
  }
  if (s.Is(2048, "PCD_") && s.Is(2052, "IP")) {
    Found(c, FT_PHOTOCD, 1);
    return IMG_OK;
  }
  return kReject;
}

ImgResult ProbeFlic(Ctx& c, const Sample& s) {
  if (s.D32(0) != c.file.FileSize || (s.W16(4) & 0xFFFC) != 0xAF10) return kReject;
  auto* table = static_cast<uint32_t*>(AllocBlock(4));
  if (!table) Fail(IMG_NO_MEMORY);
  *table = 128;
  c.file.PageTable = table;
  Found(c, FT_FLIC, static_cast<int32_t>(s.W16(6)));
  return IMG_OK;
}

// The order is the data: stronger signatures first, the weak Targa test and
// the Photo CD image pack (signature at byte 2048) last but one.
constexpr Probe kProbes[] = {
    ProbeBmp,  ProbePcx,  ProbeTiff, ProbeBitFax, ProbeWinFaxFaxIt, ProbePageSegment, ProbeDcx,
    ProbeQl2,  ProbeIoca, ProbeGif,  ProbeTarga,  ProbePhotoCd,     ProbeFlic,
};

}  // namespace

int IocaCompressionInSample(const uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 8 <= size && data[at + 2] == 0xD3) {
    uint32_t len = Be16(data + at);
    if (len < 8) return -1;
    if (data[at + 3] == 0xEE && data[at + 4] == 0xFB) {
      size_t end = std::min(size, at + len);
      size_t p = at + 8;
      while (p + 2 <= end) {
        uint8_t id = data[p];
        if (id == 0xFE) {
          // Two-byte identifiers carry a two-byte length; Image Data (FE 92)
          // before any Image Encoding leaves the compression unknown.
          if (data[p + 1] == 0x92 || p + 4 > end) return -1;
          p += 4 + Be16(data + p + 2);
          continue;
        }
        uint8_t n = data[p + 1];
        if (id == 0x95) return p + 3 <= end && n >= 1 ? data[p + 2] : -1;
        p += 2 + n;
      }
    }
    at += len;
  }
  return -1;
}

void FreePageTableOf(FileInfo& f) {
  FreeBlock(f.PageTable);
  f.PageTable = nullptr;
}

ImgResult RunDetection(Ctx& c) {
  c.page.XResolution = 0;
  c.page.YResolution = 0;
  c.tiff = TiffFields{};
  c.io.bitReverseOnRead = false;
  c.file.PageTable = nullptr;
  try {
    AllocIoBuffer(c);
    OpenImageFile(c);
    Sample s;
    std::memset(s.b, 0, sizeof s.b);
    ReadAt(c, 0, s.b, sizeof s.b);  // bytes past a short file stay 0
    c.file.FileSize = static_cast<uint32_t>(c.fileSize);
    ImgResult r = kReject;
    for (Probe probe : kProbes) {
      r = probe(c, s);
      if (r != kReject) break;
      FreePageTableOf(c.file);
    }
    CloseFile(c);
    if (r != IMG_OK) FreePageTableOf(c.file);
    c.detectedThisCall = r == IMG_OK;
    return r;
  } catch (const Failure& f) {
    CloseFile(c);
    FreePageTableOf(c.file);
    return f.code;
  } catch (const std::bad_alloc&) {
    CloseFile(c);
    FreePageTableOf(c.file);
    return IMG_NO_MEMORY;
  }
}

}  // namespace img

ImgResult ImgQueryFile(FileInfo* file) {
  if (!file) return IMG_NOT_FOUND;
  img::Ctx c;
  c.file = *file;
  ImgResult r = img::RunDetection(c);
  if (r == IMG_OK) *file = c.file;
  return r;
}
