// PackBits strips against a plain decoder, code by code: short and long
// literals and runs, no-ops, codes that run on into the next row or past the
// strip's rows, strips larger than the reader's buffer (its refills fall
// inside codes), grey and RGB rows of widths around the 16-byte stores of the
// reader, rows padded or not; and strips that end too soon.
#include <string>
#include <vector>

#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kt::PutLe16;
using kt::PutLe32;

// A little-endian file of one page: the strips back to back from offset 8,
// then the directory (with BitsPerSample and StripOffsets out of line).
Bytes PackBitsFile(uint32_t w, uint32_t h, uint32_t samples, uint32_t rowsPerStrip, const std::vector<Bytes>& strips) {
  Bytes f = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<uint32_t> offsets;
  for (const Bytes& s : strips) {
    offsets.push_back(static_cast<uint32_t>(f.size()));
    f.insert(f.end(), s.begin(), s.end());
  }
  if (f.size() % 2) f.push_back(0);
  const uint32_t bitsAt = static_cast<uint32_t>(f.size());
  for (uint32_t s = 0; s < samples; ++s) PutLe16(f, 8);
  const uint32_t offsetsAt = static_cast<uint32_t>(f.size());
  for (uint32_t o : offsets) PutLe32(f, o);
  const uint32_t ifd = static_cast<uint32_t>(f.size());
  f[4] = static_cast<uint8_t>(ifd), f[5] = static_cast<uint8_t>(ifd >> 8), f[6] = static_cast<uint8_t>(ifd >> 16);
  const uint32_t n = static_cast<uint32_t>(offsets.size());
  struct Entry {
    uint32_t tag, type, count, value;
  };
  const Entry entries[] = {
      {256, 4, 1, w},
      {257, 4, 1, h},
      {258, 3, samples, samples == 1 ? 8 : bitsAt},
      {259, 3, 1, 32773},
      {262, 3, 1, samples == 1 ? 1u : 2u},
      {273, 4, n, n == 1 ? offsets[0] : offsetsAt},
      {277, 3, 1, samples},
      {278, 4, 1, rowsPerStrip},
  };
  PutLe16(f, sizeof entries / sizeof entries[0]);
  for (const Entry& e : entries) {
    PutLe16(f, e.tag);
    PutLe16(f, e.type);
    PutLe32(f, e.count);
    PutLe32(f, e.value);
  }
  PutLe32(f, 0);
  return f;
}

// Random codes for at least `want` bytes: mostly short literals and runs
// (up to 16 bytes), some long ones up to 128, some no-ops.
Bytes RandomCodes(kt::Lcg& rng, size_t want, Bytes& decoded) {
  Bytes codes;
  const size_t start = decoded.size();
  while (decoded.size() - start < want) {
    const uint32_t kind = rng.Next() >> 24;
    const bool isLong = kind % 8 == 0;
    const size_t len = isLong ? 1 + (rng.Next() >> 8) % 128 : 1 + (rng.Next() >> 8) % 16;
    if (kind % 31 == 1) {
      codes.push_back(128);  // no operation
    } else if (kind & 1) {
      codes.push_back(static_cast<uint8_t>(len - 1));
      for (size_t i = 0; i < len; ++i) {
        const uint8_t v = static_cast<uint8_t>(rng.Next() >> 16);
        codes.push_back(v);
        decoded.push_back(v);
      }
    } else {
      const size_t run = std::max<size_t>(len, 2);
      const uint8_t v = static_cast<uint8_t>(rng.Next() >> 16);
      codes.push_back(static_cast<uint8_t>(257 - run));
      codes.push_back(v);
      decoded.insert(decoded.end(), run, v);
    }
  }
  return codes;
}

TEST(TiffPackBits, StripsDecodeAsCodeByCode) {
  const struct Case {
    const char* what;
    uint32_t width, height, samples, rowsPerStrip;
  } kCases[] = {
      {"one-byte grey rows", 1, 300, 1, 300},
      {"grey rows of 16", 16, 200, 1, 7},
      {"grey rows of 17", 17, 200, 1, 200},
      {"grey rows of 33", 33, 150, 1, 1},
      {"wide grey rows, strips past the buffer", 4000, 200, 1, 50},
      {"rgb rows of 5 pixels", 5, 200, 3, 9},
      {"rgb rows of 6 pixels", 6, 100, 3, 100},
      {"wide rgb rows, one strip past the buffer", 1500, 100, 3, 100},
  };
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.what);
    kt::Lcg rng(k.width * 7 + k.samples);
    const size_t rowBytes = size_t{k.width} * k.samples;
    std::vector<Bytes> strips;
    Bytes pixels;
    for (uint32_t y = 0; y < k.height; y += k.rowsPerStrip) {
      const size_t rows = std::min(k.rowsPerStrip, k.height - y);
      Bytes decoded;
      strips.push_back(RandomCodes(rng, rows * rowBytes, decoded));
      // What a code writes after the strip's rows is dropped.
      pixels.insert(pixels.end(), decoded.begin(), decoded.begin() + static_cast<ptrdiff_t>(rows * rowBytes));
    }
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("pb.tif", PackBitsFile(k.width, k.height, k.samples, k.rowsPerStrip, strips)),
                               page));
    const kt::Rgb rgb = kt::PageToRgb(page);
    // No code's bytes land in the padding after a row (writers copy it).
    const uint32_t stride = img::RowStrideFor(k.width, page.BitsPerPixel);
    for (uint32_t y = 0; y < k.height; ++y)
      for (size_t at = rowBytes; at < stride; ++at)
        ASSERT_EQ(0, page.Bits[size_t{y} * stride + at]) << "padding of row " << y;
    ImgFreePage(&page);
    ASSERT_EQ(k.width, rgb.width);
    ASSERT_EQ(k.height, rgb.height);
    for (uint32_t y = 0; y < k.height; ++y)
      for (uint32_t x = 0; x < k.width; ++x)
        for (uint32_t s = 0; s < 3; ++s)
          ASSERT_EQ(pixels[y * rowBytes + size_t{x} * k.samples + (k.samples == 1 ? 0 : s)], rgb.at(x, y)[s])
              << "x " << x << " y " << y << " sample " << s;
  }
}

TEST(TiffPackBits, StripsThatEndTooSoonFail) {
  kt::Lcg rng(3);
  Bytes decoded;
  const Bytes codes = RandomCodes(rng, 4000 * 30, decoded);
  // The page has a row more than the codes give: all of them, and cuts
  // before a literal's code, after it, inside its bytes and at the start.
  size_t literal = codes.size() / 2;
  for (size_t at = 0; at < codes.size(); at += codes[at] < 128 ? codes[at] + 2u : codes[at] == 128 ? 1u : 2u) {
    if (at >= codes.size() / 2 && codes[at] >= 2 && codes[at] < 128) {
      literal = at;
      break;
    }
  }
  for (size_t cut : {codes.size(), literal, literal + 1, literal + 2, size_t{1}}) {
    SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(codes.size()));
    const Bytes part(codes.begin(), codes.begin() + static_cast<ptrdiff_t>(cut));
    PageBitmap page{};
    EXPECT_EQ(IMG_BAD_DATA, kt::Load(kt::WriteTemp("cut.tif", PackBitsFile(4000, 31, 1, 31, {part})), page));
  }
}

}  // namespace
