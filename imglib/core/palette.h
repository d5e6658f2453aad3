// Page palettes are 256 (blue, green, red) triples; most file formats keep
// their colour tables as (red, green, blue), so readers and writers swap.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace img {

namespace swap_detail {
// The byte lanes of a 64-bit word, lowest address first.
constexpr uint64_t Lanes(std::initializer_list<int> lanes) {
  uint64_t m = 0;
  for (int i : lanes) m |= uint64_t{0xFF} << (8 * i);
  return m;
}
inline uint64_t Load(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void Store(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
}  // namespace swap_detail

// Copies `entries` triples from `from` to `to`, exchanging the first and
// third byte of each: (red, green, blue) to (blue, green, red) and back.
// `to` may be `from` itself (the buffers must not overlap otherwise). Pixel
// rows go through here too: eight triples are three words, shifted and
// masked, at two to three times the speed of a byte at a time.
inline void SwapRedBlue(const uint8_t* from, uint32_t entries, uint8_t* to) {
  using namespace swap_detail;
  static_assert(std::endian::native == std::endian::little);
  uint32_t i = 0;
  for (; i + 8 <= entries; i += 8, from += 24, to += 24) {
    const uint64_t a = Load(from), b = Load(from + 8), c = Load(from + 16);
    // Triple k is bytes 3k..3k+2 of the 24; bytes 6 and 8, 15 and 17 trade
    // across the words.
    Store(to, (a & Lanes({1, 4, 7})) | ((a >> 16) & Lanes({0, 3})) | ((a << 16) & Lanes({2, 5})) |
                  ((b << 48) & Lanes({6})));
    Store(to + 8, (b & Lanes({2, 5})) | ((a >> 48) & Lanes({0})) | ((b >> 16) & Lanes({1, 4})) |
                      ((b << 16) & Lanes({3, 6})) | ((c << 48) & Lanes({7})));
    Store(to + 16, (c & Lanes({0, 3, 6})) | ((b >> 48) & Lanes({1})) | ((c >> 16) & Lanes({2, 5})) |
                       ((c << 16) & Lanes({4, 7})));
  }
  for (; i < entries; ++i, from += 3, to += 3) {
    const uint8_t red = from[0], green = from[1], blue = from[2];
    to[0] = blue;
    to[1] = green;
    to[2] = red;
  }
}

// Entry i becomes grey level i.
inline void FillGreyRamp(uint8_t* pal, uint32_t entries = 256) {
  for (uint32_t i = 0; i < entries; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = static_cast<uint8_t>(i);
}

// How the packed bits of a file with a two-colour table become the bits of
// a 1-bit page (1 = white): page byte = (file byte & keep) ^ flip. The
// lighter entry shows as white; when the two entries are one colour the page
// is that colour throughout, light or dark. Entries are (red, green, blue).
struct TwoColourBits {
  uint8_t keep = 0xFF, flip = 0x00;
  bool Changes() const { return keep != 0xFF || flip != 0x00; }
  uint8_t operator()(uint8_t b) const { return static_cast<uint8_t>((b & keep) ^ flip); }
};

inline uint32_t Lightness(const uint8_t* rgb) { return 299u * rgb[0] + 587u * rgb[1] + 114u * rgb[2]; }

inline TwoColourBits BitsForTwoColours(const uint8_t* zero, const uint8_t* one) {
  const uint32_t z = Lightness(zero), o = Lightness(one);
  if (z > o) return {0xFF, 0xFF};
  if (std::memcmp(zero, one, 3) == 0) return {0x00, static_cast<uint8_t>(z >= 128u * 1000 ? 0xFF : 0x00)};
  return {};
}

}  // namespace img
