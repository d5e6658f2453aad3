// The LZW encoder and decoder in both forms: exact bits of the smallest
// streams, the code-width steps and the full table, round trips through our
// decoder and through libtiff and Pillow.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/io.h"
#include "core/memory.h"
#include "readers/lzwdecode.h"
#include "testkit.h"
#include "writers/lzwencode.h"

namespace {

using img::LzwForm;

struct Encoded {
  std::vector<uint8_t> bytes;
  uint32_t codesAtEnd = 0;  // next free code when the data ended
};

// Encodes `data` with 8-bit roots; with stopAtCode, stops feeding as soon as
// the table's next free code reaches it.
Encoded Encode(LzwForm form, const std::vector<uint8_t>& data, uint32_t stopAtCode = 0, uint32_t initialWidth = 9,
               int runValue = -1) {
  std::string path = kt::TempPath("lzw.bin");
  img::Ctx c;
  img::AllocIoBuffer(c);
  c.fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  EXPECT_GE(c.fd, 0);
  Encoded e;
  {
    img::LzwEncoder lzw(c, form);
    lzw.Start(initialWidth, runValue);
    if (stopAtCode) {
      for (size_t i = 0; i < data.size(); ++i) {
        lzw.AddBytes(&data[i], 1);
        if (lzw.NextCode() == stopAtCode) break;
      }
    } else {
      // Rows of varied lengths, as the writers feed them.
      for (size_t at = 0, row = 1; at < data.size(); at += row, row = row * 7 % 1013 + 1)
        lzw.AddBytes(&data[at], std::min(row, data.size() - at));
    }
    e.codesAtEnd = lzw.NextCode();
    lzw.Finish();
  }
  ::close(c.fd);
  c.fd = -1;
  e.bytes = kt::ReadBytes(path);
  if (form == LzwForm::kGif) {
    // The plain code stream, without the sub-block length bytes.
    std::vector<uint8_t> plain;
    for (size_t at = 0; at < e.bytes.size(); at += e.bytes[at] + 1u)
      for (size_t k = 1; k <= e.bytes[at]; ++k) plain.push_back(e.bytes[at + k]);
    e.bytes = plain;
  }
  return e;
}

std::vector<uint8_t> Decode(LzwForm form, const std::vector<uint8_t>& stream, size_t size, img::LzwEnd* end,
                            uint64_t announced = img::kLzwWindowFill) {
  img::LzwDecoder d;
  img::LzwStartDecoder(d, 8, announced);
  std::vector<uint8_t> out(size + 1, 0xEE);
  img::LzwSource src;
  src.cur = stream.data();
  src.end = stream.data() + stream.size();
  img::LzwRows rows;
  rows.pos = out.data();
  rows.end = out.data() + size;
  rows.remaining = size;
  rows.rowDone = [](img::LzwRows&) { return false; };
  *end = form == LzwForm::kTiff ? img::LzwDecodeTiff(d, src, rows) : img::LzwDecodeGif(d, src, rows);
  out.resize(static_cast<size_t>(rows.pos - out.data()));
  img::FreeBlock(d.t);
  return out;
}

std::vector<uint8_t> Noise(size_t n, uint32_t seed, uint32_t levels = 256) {
  kt::Lcg rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>((rng.Next() >> 16) % levels);
  return v;
}

// A one-row 8-bit image around an LZW stream, for the peers.
std::vector<uint8_t> GifAround(const std::vector<uint8_t>& stream, uint32_t width) {
  std::vector<uint8_t> g = {'G', 'I', 'F', '8', '7', 'a'};
  auto put16 = [&](uint32_t v) { kt::PutLe16(g, v); };
  put16(width);
  put16(1);
  g.push_back(0x87);
  g.push_back(0);
  g.push_back(0);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) g.push_back(static_cast<uint8_t>(i));
  g.push_back(0x2C);
  put16(0);
  put16(0);
  put16(width);
  put16(1);
  g.push_back(0);
  g.push_back(8);
  for (size_t at = 0; at < stream.size(); at += 255) {
    size_t n = std::min<size_t>(255, stream.size() - at);
    g.push_back(static_cast<uint8_t>(n));
    for (size_t i = 0; i < n; ++i) g.push_back(stream[at + i]);
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

std::vector<uint8_t> TiffAround(const std::vector<uint8_t>& stream, uint32_t width) {
  std::vector<uint8_t> t = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](uint32_t v) { kt::PutLe16(t, v); };
  auto put32 = [&](uint32_t v) { kt::PutLe32(t, v); };
  const uint32_t entries[][2] = {{256, width}, {257, 1}, {258, 8},  {259, 5},
                                 {262, 1},     {273, 122}, {277, 1}, {278, 1}, {279, 0}};
  put16(9);
  for (const auto& e : entries) {
    put16(e[0]);
    put16(4);  // LONG
    put32(1);
    put32(e[0] == 279 ? static_cast<uint32_t>(stream.size()) : e[1]);
  }
  put32(0);
  t.insert(t.end(), stream.begin(), stream.end());
  return t;
}

// Grey levels of one-row images as decoded by Pillow (libtiff for TIFF).
std::vector<std::vector<uint8_t>> PeerDecode(const std::vector<std::string>& paths) {
  std::string dir = kt::TempDir();
  std::string py = "import sys\nfrom PIL import Image\nfor p in sys.argv[1:]:\n"
                   "    open(p + '.raw', 'wb').write(Image.open(p).convert('L').tobytes())\n";
  kt::WriteBytes(dir + "/peer.py", std::vector<uint8_t>(py.begin(), py.end()));
  std::string cmd = std::string(kt::kPython) + " " + kt::Q(dir + "/peer.py");
  for (const auto& p : paths) cmd.append(" ").append(kt::Q(p));
  EXPECT_EQ(0, kt::Run(cmd));
  std::vector<std::vector<uint8_t>> out;
  for (const auto& p : paths) out.push_back(kt::ReadBytes(p + ".raw"));
  return out;
}

// The encoder as compress defines it, written plainly: the 5003-slot hash
// with its probe sequence, where a key of 0 ends a probe (unless
// zeroEndsProbe is false: then it is a plain dictionary that forgets
// nothing). TIFF: codes most significant bit first, the width one code early,
// 4094 the last code; GIF: least significant bit first, 4095 the last code.
std::vector<uint8_t> ReferenceLzw(LzwForm form, uint32_t initialWidth, const std::vector<uint8_t>& data,
                                  bool zeroEndsProbe = true) {
  const bool tiff = form == LzwForm::kTiff;
  const uint32_t clear = 1u << (initialWidth - 1), tableLimit = tiff ? 4095 : 4096;
  std::vector<int32_t> keys(5003, -1), codes(5003, 0);
  std::vector<uint8_t> out;
  uint64_t acc = 0;
  uint32_t count = 0, width = initialWidth, next = clear + 2;
  auto put = [&](uint32_t code) {
    if (tiff) {
      acc = acc << width | code;
    } else {
      acc |= uint64_t{code} << count;
    }
    count += width;
    for (; count >= 8; count -= 8) {
      out.push_back(static_cast<uint8_t>(tiff ? acc >> (count - 8) : acc));
      if (!tiff) acc >>= 8;
    }
    if ((tiff ? next >= (1u << width) - 1 : next > (1u << width) - 1) && width < 12) ++width;
  };
  put(clear);
  uint32_t prefix = data[0];
  for (size_t i = 1; i < data.size(); ++i) {
    uint32_t k = data[i];
    int32_t key = static_cast<int32_t>(k * 4096 + prefix);
    int32_t h = static_cast<int32_t>((k << 4) ^ prefix);
    bool found = keys[h] == key;
    if (!found && keys[h] >= 0) {
      int32_t d = h == 0 ? 1 : 5003 - h;
      do {
        h -= d;
        if (h < 0) h += 5003;
        found = keys[h] == key;
      } while (!found && (keys[h] > 0 || (keys[h] == 0 && !zeroEndsProbe)));
    }
    if (found) {
      prefix = static_cast<uint32_t>(codes[h]);
      continue;
    }
    put(prefix);
    prefix = k;
    if (next < tableLimit) {
      keys[h] = key;
      codes[h] = static_cast<int32_t>(next++);
    } else {
      next = clear + 2;
      std::fill(keys.begin(), keys.end(), -1);
      put(clear);
      width = initialWidth;
    }
  }
  put(prefix);
  put(clear + 1);
  // The partly filled last byte, or a zero byte: it counts in every case.
  out.push_back(count == 0 ? 0 : static_cast<uint8_t>(tiff ? acc << (8 - count) : acc));
  return out;
}

// Compress forgets the string "0 0" when a probe ends on its key of 0, which
// can happen once "0 0" has been pushed out of its slot 0 by an earlier
// string of that slot ("16 1" in 8-bit data, code 16 then 1 in 1-bit data).
// Such data starts with that string, then many zeros.
std::vector<uint8_t> ForgetsZeroZero(uint32_t levels, size_t n, uint32_t seed) {
  kt::Lcg rng(seed);
  std::vector<uint8_t> v;
  if (levels == 256) {
    v = {16, 1, 0, 0};
  } else {
    // 1-bit: no two zeros in a row until code 16 and "16 1" exist.
    for (uint32_t i = 0; i < 60 + seed % 7 * 20; ++i) v.push_back(i % 3 == 0 || (rng.Next() >> 31) ? 1 : 0);
    v.insert(v.end(), {0, 0});
  }
  while (v.size() < n) {
    uint32_t r = rng.Next() >> 20;
    v.push_back(static_cast<uint8_t>(r % 3 == 0 ? 0 : r % levels));  // a third zeros, then even shares
  }
  return v;
}

// The encoder's codes are exactly those of the plain hash, in both forms and
// with or without taking runs whole: long runs of 0 and 0xFF (the string
// "0 0" has the key 0 that ends probes), data on which compress forgets
// "0 0", run-heavy rows and noise.
TEST(Lzw, EncoderMatchesThePlainHashBitForBit) {
  kt::Lcg rng(3);
  struct Input {
    std::vector<uint8_t> data;
    uint32_t initialWidth;  // 9: 8-bit values, 3: 1-bit values (GIF only)
  };
  std::vector<Input> inputs;
  inputs.push_back({std::vector<uint8_t>(200000, 0), 9});
  inputs.push_back({std::vector<uint8_t>(200000, 0xFF), 9});
  std::vector<uint8_t> mixed(400000);
  for (size_t i = 0; i < mixed.size(); ++i) {
    uint32_t r = rng.Next() >> 24;
    mixed[i] = (i / 700) % 3 == 0 ? 0xFF : (i / 700) % 3 == 1 ? 0 : static_cast<uint8_t>(r < 100 ? 0 : r < 200 ? 0xFF : r);
  }
  inputs.push_back({mixed, 9});
  inputs.push_back({Noise(100000, 8, 256), 9});
  for (uint32_t seed : {1u, 2u, 3u}) inputs.push_back({ForgetsZeroZero(256, 150000, seed), 9});
  // A smooth photo-like ramp with a grain of a few levels: strings of two
  // and three values, the table filled many times over.
  std::vector<uint8_t> photo(300000);
  for (size_t i = 0; i < photo.size(); ++i) {
    const double v = 128 + 90 * std::sin(static_cast<double>(i) * 0.0007) + 30 * std::cos(static_cast<double>(i) * 0.013);
    photo[i] = static_cast<uint8_t>(std::lround(v) + static_cast<long>(rng.Next() >> 29) - 3);
  }
  inputs.push_back({photo, 9});
  // Packed 1-bit text rows of a fax page (1 = white): word-shaped strokes
  // repeated down each band, a bar on one row of each word, blank rows
  // between the bands; long strings that grow row by row, and white runs.
  std::vector<uint8_t> text;
  for (uint32_t y = 0; y < 2000; ++y) {
    std::vector<uint8_t> row(216, 0xFF);
    const uint32_t band = y / 40, in = y % 40;
    for (uint32_t g = 1; g < 71 && in >= 8 && in <= 32; ++g) {
      uint32_t s = (band * 2654435761u) ^ (g * 0x9E3779B9u);
      s ^= s >> 13;
      if (s % 8 == 0) continue;
      const uint32_t vx = g * 24 + 4 + (s >> 3) % 6;
      const bool bar = in == 10 + (s >> 7) % 18;
      for (uint32_t x = g * 24 + 2; x < g * 24 + 20; ++x)
        if ((x >= vx && x < vx + 3) || bar) row[x / 8] &= static_cast<uint8_t>(~(0x80u >> x % 8));
    }
    text.insert(text.end(), row.begin(), row.end());
  }
  inputs.push_back({text, 9});
  // 1-bit rows: white with black strokes and runs of every length.
  std::vector<uint8_t> strokes(300000, 1);
  for (size_t i = 0; i < strokes.size(); ++i)
    if ((i % 1728) % 24 < 3 + (i / 1728) % 5 || rng.Next() >> 28 == 0) strokes[i] = 0;
  inputs.push_back({strokes, 3});
  for (uint32_t seed : {28u, 38u}) inputs.push_back({ForgetsZeroZero(2, 300000, seed), 3});
  inputs.push_back({Noise(200000, 9, 2), 3});

  for (size_t i = 0; i < inputs.size(); ++i) {
    const Input& in = inputs[i];
    for (LzwForm form : {LzwForm::kTiff, LzwForm::kGif}) {
      if (form == LzwForm::kTiff && in.initialWidth != 9) continue;
      const std::vector<uint8_t> want = ReferenceLzw(form, in.initialWidth, in.data);
      for (int runValue : {-1, 0, in.initialWidth == 9 ? 0xFF : 1}) {
        SCOPED_TRACE("input " + std::to_string(i) + (form == LzwForm::kTiff ? " tiff" : " gif") + " runs of " +
                     std::to_string(runValue));
        EXPECT_EQ(want, Encode(form, in.data, 0, in.initialWidth, runValue).bytes);
      }
    }
  }
  // The data meant to make compress forget "0 0" does so.
  for (size_t i : {4u, 5u, 6u, 10u, 11u})
    EXPECT_NE(ReferenceLzw(LzwForm::kGif, inputs[i].initialWidth, inputs[i].data),
              ReferenceLzw(LzwForm::kGif, inputs[i].initialWidth, inputs[i].data, false))
        << "input " << i;
}

// 1-bit saves of one thread share a table of every string's children, which
// each save empties when it ends. One that fails while its codes are being
// made must not hand the next save its strings.
TEST(Lzw, FailedEncodeLeavesNoStringsToTheNext) {
  const std::vector<uint8_t> data = Noise(300000, 5, 4);
  const std::vector<uint8_t> want = ReferenceLzw(LzwForm::kTiff, 9, data);
  ASSERT_EQ(want, Encode(LzwForm::kTiff, data, 0, 9, 0).bytes);
  img::testing::FailWritesAfter(0);  // the first flush, long before the data ends
  EXPECT_THROW(Encode(LzwForm::kTiff, data, 0, 9, 0), img::Failure);
  img::testing::FailWritesAfter(-1);
  EXPECT_EQ(want, Encode(LzwForm::kTiff, data, 0, 9, 0).bytes);
}

// A full table adds nothing and the codes stay 12 bits wide until a Clear
// comes, in the TIFF form as in GIF: roots only, never a Clear after the
// first, widths raised one code early.
TEST(Lzw, FullTiffTableWaitsForAClear) {
  std::vector<uint8_t> stream, data = Noise(10000, 4, 256);
  uint64_t acc = 0;
  uint32_t count = 0, width = 9, next = 258;
  auto put = [&](uint32_t code) {
    acc = acc << width | code;
    count += width;
    while (count >= 8) {
      stream.push_back(static_cast<uint8_t>(acc >> (count - 8)));
      count -= 8;
    }
  };
  put(256);
  for (size_t i = 0; i < data.size(); ++i) {
    put(data[i]);
    if (i > 0 && next < 4096 && ++next == (1u << width) - 1 && width < 12) ++width;
  }
  put(257);
  stream.push_back(static_cast<uint8_t>(acc << (8 - count)));
  img::LzwEnd end;
  EXPECT_EQ(data, Decode(LzwForm::kTiff, stream, data.size() + 1, &end));
  EXPECT_EQ(img::LzwEnd::kEndCode, end);
}

TEST(Lzw, SmallestTiffStripIsExact) {
  // Clear, 255, End in 9-bit codes, most significant bit first, and the last
  // partly filled byte.
  Encoded e = Encode(LzwForm::kTiff, {0xFF});
  EXPECT_EQ((std::vector<uint8_t>{0x80, 0x3F, 0xE0, 0x20}), e.bytes);
}

// The code-width steps and the full table in both forms: the stream ends
// right at each step, so a width raised a code too early or too late, or an
// End code of the wrong width, shows in the peers' decoding.
TEST(Lzw, WidthStepsAndFullTableDecodeInPeers) {
  KT_REQUIRE_PILLOW();
  struct Case {
    LzwForm form;
    uint32_t stopAt;  // next free code when the data ends
  };
  const Case cases[] = {
      {LzwForm::kTiff, 510},  {LzwForm::kTiff, 511},  {LzwForm::kTiff, 512},  {LzwForm::kTiff, 1022},
      {LzwForm::kTiff, 1023}, {LzwForm::kTiff, 1024}, {LzwForm::kTiff, 2047}, {LzwForm::kTiff, 2048},
      {LzwForm::kTiff, 4094}, {LzwForm::kTiff, 4095}, {LzwForm::kTiff, 259},  {LzwForm::kGif, 511},
      {LzwForm::kGif, 512},   {LzwForm::kGif, 513},   {LzwForm::kGif, 1023},  {LzwForm::kGif, 1024},
      {LzwForm::kGif, 1025},  {LzwForm::kGif, 2048},  {LzwForm::kGif, 4095},  {LzwForm::kGif, 4096},
      {LzwForm::kGif, 259},
  };
  std::vector<std::string> paths;
  std::vector<std::vector<uint8_t>> inputs;
  int i = 0;
  for (const auto& c : cases) {
    bool tiff = c.form == LzwForm::kTiff;
    SCOPED_TRACE(std::string(tiff ? "tiff " : "gif ").append(std::to_string(c.stopAt)));
    std::vector<uint8_t> data = Noise(60000, c.stopAt, 16);
    Encoded e = Encode(c.form, data, c.stopAt);
    ASSERT_EQ(c.stopAt, e.codesAtEnd);
    // The decoder gives back exactly the part of the data that was fed.
    size_t fed = 0;
    {
      img::LzwEnd end;
      std::vector<uint8_t> back = Decode(c.form, e.bytes, data.size(), &end);
      EXPECT_EQ(img::LzwEnd::kEndCode, end);
      fed = back.size();
      data.resize(fed);
      EXPECT_EQ(data, back);
    }
    inputs.push_back(data);
    std::string name = std::to_string(i++);
    name.append(tiff ? ".tif" : ".gif");
    std::string path = kt::TempPath(name);
    kt::WriteBytes(path, tiff ? TiffAround(e.bytes, static_cast<uint32_t>(fed))
                              : GifAround(e.bytes, static_cast<uint32_t>(fed)));
    paths.push_back(path);
  }
  std::vector<std::vector<uint8_t>> peer = PeerDecode(paths);
  for (size_t k = 0; k < paths.size(); ++k) {
    SCOPED_TRACE(paths[k]);
    EXPECT_EQ(inputs[k], peer[k]);
  }
}

TEST(Lzw, DataThatFillsTheTableManyTimesRoundTrips) {
  for (LzwForm form : {LzwForm::kTiff, LzwForm::kGif}) {
    // Noise, few levels, and one value: strings of every length, some of
    // them older than the decoder's output window.
    for (uint32_t levels : {256u, 3u, 1u}) {
      std::vector<uint8_t> data = Noise(levels == 1 ? 3000000 : 300000, levels, levels);
      Encoded e = Encode(form, data);
      img::LzwEnd end;
      EXPECT_EQ(data, Decode(form, e.bytes, data.size() + 1, &end));
      EXPECT_EQ(img::LzwEnd::kEndCode, end);
      // A window sized for far less output than comes still moves safely.
      EXPECT_EQ(data, Decode(form, e.bytes, data.size() + 1, &end, 100));
    }
  }
}

// The bytes arrive in pieces, each refill replacing the previous piece (as
// GIF sub-blocks do): codes split across pieces decode as from one buffer.
TEST(Lzw, CodesSplitAcrossRefillsDecodeTheSame) {
  struct Pieces {
    const std::vector<uint8_t>* stream;
    size_t at = 0, size = 0;
    std::vector<uint8_t> piece;
  };
  auto refill = [](img::LzwSource& s) {
    Pieces& p = *static_cast<Pieces*>(s.owner);
    std::fill(p.piece.begin(), p.piece.end(), 0xA5);  // the old piece is gone
    size_t n = std::min(p.size, p.stream->size() - p.at);
    p.piece.assign(p.stream->begin() + static_cast<std::ptrdiff_t>(p.at),
                   p.stream->begin() + static_cast<std::ptrdiff_t>(p.at + n));
    p.at += n;
    s.cur = p.piece.data();
    s.end = p.piece.data() + n;
    return n > 0;
  };
  std::vector<uint8_t> data = Noise(40000, 9, 5);
  for (LzwForm form : {LzwForm::kTiff, LzwForm::kGif}) {
    Encoded e = Encode(form, data);
    for (size_t size : {1u, 2u, 7u, 8u, 9u, 15u, 255u}) {
      SCOPED_TRACE(std::to_string(size));
      Pieces p;
      p.stream = &e.bytes;
      p.size = size;
      img::LzwSource src;
      src.refill = refill;
      src.owner = &p;
      ASSERT_TRUE(refill(src));
      img::LzwDecoder d;
      img::LzwStartDecoder(d, 8);
      std::vector<uint8_t> out(data.size() + 1);
      img::LzwRows rows;
      rows.pos = out.data();
      rows.end = out.data() + out.size();
      rows.remaining = out.size();
      rows.rowDone = [](img::LzwRows&) { return false; };
      img::LzwEnd end = form == LzwForm::kTiff ? img::LzwDecodeTiff(d, src, rows) : img::LzwDecodeGif(d, src, rows);
      img::FreeBlock(d.t);
      EXPECT_EQ(img::LzwEnd::kEndCode, end);
      out.resize(static_cast<size_t>(rows.pos - out.data()));
      EXPECT_EQ(data, out);
    }
  }
}

// Defects of the data end the decoding without touching anything outside the
// output and the tables.
TEST(Lzw, BrokenStreamsEndCleanly) {
  std::vector<uint8_t> data = Noise(50000, 5, 7);
  for (LzwForm form : {LzwForm::kTiff, LzwForm::kGif}) {
    Encoded e = Encode(form, data);
    img::LzwEnd end;
    // Truncated anywhere: what was decoded is a prefix of the data.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, e.bytes.size() / 3, e.bytes.size() - 2}) {
      std::vector<uint8_t> part(e.bytes.begin(), e.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      std::vector<uint8_t> back = Decode(form, part, data.size(), &end);
      EXPECT_EQ(img::LzwEnd::kDataEnd, end);
      EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin()));
    }
    // More output than the rows hold.
    std::vector<uint8_t> back = Decode(form, e.bytes, 1000, &end);
    EXPECT_EQ(img::LzwEnd::kRowsDone, end);
    EXPECT_EQ(1000u, back.size());
  }
  // Clear then 258 (not yet defined, no previous code), and Clear, 65, then a
  // code far beyond the next free one.
  const std::vector<uint8_t> undefinedFirst = {0x80, 0x40, 0x80};
  const std::vector<uint8_t> beyondNext = {0x80, 0x10, 0x7F, 0xE0, 0x00};
  img::LzwEnd end;
  EXPECT_TRUE(Decode(LzwForm::kTiff, undefinedFirst, 10, &end).empty());
  EXPECT_EQ(img::LzwEnd::kBadCode, end);
  EXPECT_EQ(std::vector<uint8_t>{65}, Decode(LzwForm::kTiff, beyondNext, 10, &end));
  EXPECT_EQ(img::LzwEnd::kBadCode, end);
}

}  // namespace
