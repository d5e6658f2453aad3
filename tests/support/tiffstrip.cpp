/*
 * Turns a page into a PBM file, has pnmtotiff code it as a TIFF with one strip, and walks that
 * TIFF's first directory for the strip's offset and length, so that just the coded bytes come
 * back. A failed command or an unusable TIFF gives an empty vector.
 */
#include "tiffstrip.h"

namespace kt {

namespace {

// Bytes past the end count as 0, so a cut file gives zero tags and values instead of a read out of
// bounds.
uint32_t Get(const std::vector<uint8_t>& b, size_t at, int n, bool be) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    uint32_t byte = at + i < b.size() ? b[at + i] : 0;
    v |= be ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
  }
  return v;
}

}  // namespace

std::vector<uint8_t> WritePbm(const Rgb& img) {
  std::string head = "P4\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  size_t rowBytes = (img.width + 7) / 8;
  for (uint32_t y = 0; y < img.height; ++y) {
    std::vector<uint8_t> row(rowBytes, 0);
    for (uint32_t x = 0; x < img.width; ++x) {
      const uint8_t* p = img.at(x, y);
      if (!(p[0] == 255 && p[1] == 255 && p[2] == 255)) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> LibtiffStrip(const PageBitmap& page, const std::string& options) {
  std::string pbm = TempPath("strip-in.pbm"), tif = TempPath("strip-out.tif");
  WriteBytes(pbm, WritePbm(PageToRgb(page)));
  // One row per strip more than the page has keeps all rows in a single strip.
  if (Run("pnmtotiff " + options + " -rowsperstrip " + std::to_string(page.Height + 1) + " " + Q(pbm) + " > " +
          Q(tif) + " 2>/dev/null") != 0)
    return {};
  std::vector<uint8_t> b = ReadBytes(tif);
  if (b.size() < 8) return {};
  bool be = b[0] == 'M';
  uint32_t ifd = Get(b, 4, 4, be);
  uint32_t entries = Get(b, ifd, 2, be);
  uint32_t offset = 0, count = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    size_t e = ifd + 2 + 12 * size_t{i};
    uint32_t tag = Get(b, e, 2, be), type = Get(b, e + 2, 2, be);
    // A 16-bit value fills the first half of the 4-byte field: big-endian 00 05 00 00 is 5, but
    // would read as 327680 in full.
    uint32_t value = type == 3 ? Get(b, e + 8, 2, be) : Get(b, e + 8, 4, be);
    if (tag == 273) offset = value;
    if (tag == 279) count = value;
  }
  if (offset == 0 || size_t{offset} + count > b.size()) return {};
  return std::vector<uint8_t>(b.begin() + offset, b.begin() + offset + count);
}

}  // namespace kt
