// FLIC: animations built here from the chunk layouts play to the expected
// frames, which Pillow and ffmpeg decode the same way; broken files end with
// an error.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "testkit.h"

namespace {

using Bytes = std::vector<uint8_t>;

using kt::PutLe16;
using kt::PutLe32;

// One frame of indices plus the palette it is shown with.
struct Frame {
  uint32_t w = 0, h = 0;
  Bytes px;                   // w x h indices, top row first
  Bytes rgb = Bytes(768, 0);  // palette as red, green, blue (0..255)
  uint8_t& at(uint32_t x, uint32_t y) { return px[size_t{y} * w + x]; }
};

Bytes Chunk(uint32_t type, const Bytes& data) {
  Bytes c;
  Bytes padded = data;
  if (padded.size() & 1) padded.push_back(0);  // chunks keep even sizes
  PutLe32(c, static_cast<uint32_t>(padded.size() + 6));
  PutLe16(c, type);
  c.insert(c.end(), padded.begin(), padded.end());
  return c;
}

Bytes FrameOf(const std::vector<Bytes>& chunks, uint32_t magic = 0xF1FA) {
  Bytes body;
  for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
  Bytes f;
  PutLe32(f, static_cast<uint32_t>(body.size() + 16));
  PutLe16(f, magic);
  PutLe16(f, static_cast<uint32_t>(chunks.size()));
  f.resize(16, 0);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

Bytes FlicFile(uint32_t magic, uint32_t w, uint32_t h, const std::vector<Bytes>& frames, uint32_t depth = 8,
               size_t frameCount = ~size_t{0}) {
  Bytes body;
  for (const Bytes& f : frames) body.insert(body.end(), f.begin(), f.end());
  Bytes file;
  PutLe32(file, static_cast<uint32_t>(128 + body.size()));
  PutLe16(file, magic);
  PutLe16(file, static_cast<uint32_t>(frameCount == ~size_t{0} ? frames.size() : frameCount));
  PutLe16(file, w);
  PutLe16(file, h);
  PutLe16(file, depth);
  PutLe16(file, 0);  // flags
  PutLe32(file, 5);  // speed
  file.resize(80, 0);
  PutLe32(file, 128);  // first frame (FLC)
  file.resize(128, 0);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Colour packets: (skip, entries) pairs; components already in the chunk's
// scale.
Bytes Colours(const std::vector<std::pair<uint8_t, Bytes>>& packets) {
  Bytes d;
  PutLe16(d, static_cast<uint32_t>(packets.size()));
  for (const auto& [skip, rgb] : packets) {
    d.push_back(skip);
    d.push_back(static_cast<uint8_t>(rgb.size() / 3 == 256 ? 0 : rgb.size() / 3));
    d.insert(d.end(), rgb.begin(), rgb.end());
  }
  return d;
}

// Byte run: repeat packets for runs of 3 or more, copy packets otherwise.
Bytes ByteRun(const Frame& f) {
  Bytes d;
  for (uint32_t y = 0; y < f.h; ++y) {
    const uint8_t* r = &f.px[size_t{y} * f.w];
    d.push_back(0);
    uint32_t x = 0;
    while (x < f.w) {
      uint32_t run = 1;
      while (x + run < f.w && run < 127 && r[x + run] == r[x]) ++run;
      if (run >= 3) {
        d.push_back(static_cast<uint8_t>(run));
        d.push_back(r[x]);
        x += run;
        continue;
      }
      uint32_t lit = 0;
      while (x + lit < f.w && lit < 128) {
        uint32_t ahead = 1;
        while (x + lit + ahead < f.w && ahead < 3 && r[x + lit + ahead] == r[x + lit]) ++ahead;
        if (ahead >= 3) break;
        ++lit;
      }
      d.push_back(static_cast<uint8_t>(-static_cast<int>(lit)));
      d.insert(d.end(), r + x, r + x + lit);
      x += lit;
    }
  }
  return d;
}

// The changed stretches of a line as (start, end) pairs.
std::vector<std::pair<uint32_t, uint32_t>> Changes(const Frame& a, const Frame& b, uint32_t y) {
  std::vector<std::pair<uint32_t, uint32_t>> out;
  for (uint32_t x = 0; x < a.w;) {
    if (a.px[size_t{y} * a.w + x] == b.px[size_t{y} * a.w + x]) {
      ++x;
      continue;
    }
    uint32_t e = x;
    while (e < a.w && a.px[size_t{y} * a.w + e] != b.px[size_t{y} * a.w + e]) ++e;
    out.push_back({x, e});
    x = e;
  }
  return out;
}

// Byte-oriented line delta: copy packets for changed stretches, a repeat
// packet where a stretch is one value.
Bytes DeltaFli(const Frame& prev, const Frame& next) {
  uint32_t first = 0, last = 0;
  bool any = false;
  for (uint32_t y = 0; y < next.h; ++y)
    if (!Changes(prev, next, y).empty()) {
      if (!any) first = y;
      last = y;
      any = true;
    }
  Bytes d;
  PutLe16(d, first);
  PutLe16(d, any ? last - first + 1 : 0);
  for (uint32_t y = first; any && y <= last; ++y) {
    auto ch = Changes(prev, next, y);
    d.push_back(static_cast<uint8_t>(ch.size()));
    uint32_t x = 0;
    for (auto [s, e] : ch) {
      d.push_back(static_cast<uint8_t>(s - x));
      const uint8_t* r = &next.px[size_t{y} * next.w];
      const uint8_t head = r[s];
      bool flat = std::all_of(r + s, r + e, [head](uint8_t v) { return v == head; });
      if (flat && e - s > 1) {
        d.push_back(static_cast<uint8_t>(-static_cast<int>(e - s)));
        d.push_back(r[s]);
      } else {
        d.push_back(static_cast<uint8_t>(e - s));
        d.insert(d.end(), r + s, r + e);
      }
      x = e;
    }
  }
  return d;
}

// Word-oriented line delta: skip-lines opcodes for unchanged lines, the
// last-pixel opcode for an odd width, then word packets over the changed
// words (a repeat packet where one word repeats).
Bytes DeltaFlc(const Frame& prev, const Frame& next) {
  Bytes d;
  PutLe16(d, 0);  // line count, patched below
  uint32_t lines = 0, skip = 0;
  const uint32_t words = next.w / 2;
  for (uint32_t y = 0; y < next.h; ++y) {
    const uint8_t* a = &prev.px[size_t{y} * next.w];
    const uint8_t* b = &next.px[size_t{y} * next.w];
    bool lastChanged = (next.w & 1) && a[next.w - 1] != b[next.w - 1];
    std::vector<std::pair<uint32_t, uint32_t>> spans;  // in words
    for (uint32_t i = 0; i < words;) {
      if (a[2 * i] == b[2 * i] && a[2 * i + 1] == b[2 * i + 1]) {
        ++i;
        continue;
      }
      uint32_t e = i;
      while (e < words && (a[2 * e] != b[2 * e] || a[2 * e + 1] != b[2 * e + 1])) ++e;
      spans.push_back({i, e});
      i = e;
    }
    if (spans.empty() && !lastChanged) {
      ++skip;
      continue;
    }
    if (skip) PutLe16(d, 0x10000 - skip);
    skip = 0;
    if (lastChanged) PutLe16(d, 0x8000 | b[next.w - 1]);
    PutLe16(d, static_cast<uint32_t>(spans.size()));
    uint32_t col = 0;
    for (auto [s, e] : spans) {
      d.push_back(static_cast<uint8_t>(2 * s - col));
      bool flat = e - s > 1;
      for (uint32_t i = s; i < e; ++i) flat = flat && b[2 * i] == b[2 * s] && b[2 * i + 1] == b[2 * s + 1];
      if (flat) {
        d.push_back(static_cast<uint8_t>(-static_cast<int>(e - s)));
        d.push_back(b[2 * s]);
        d.push_back(b[2 * s + 1]);
      } else {
        d.push_back(static_cast<uint8_t>(e - s));
        d.insert(d.end(), b + 2 * s, b + 2 * e);
      }
      col = 2 * e;
    }
    ++lines;
  }
  d[0] = static_cast<uint8_t>(lines);
  d[1] = static_cast<uint8_t>(lines >> 8);
  return d;
}

Frame Blank(uint32_t w, uint32_t h) {
  Frame f;
  f.w = w;
  f.h = h;
  f.px.assign(size_t{w} * h, 0);
  return f;
}

kt::Rgb ToRgb(const Frame& f) {
  kt::Rgb img;
  img.width = f.w;
  img.height = f.h;
  for (uint8_t v : f.px) img.px.insert(img.px.end(), f.rgb.begin() + 3 * v, f.rgb.begin() + 3 * v + 3);
  return img;
}

// An FLC animation using every chunk type, and the frames it shows. At an
// odd width the word delta needs its last-pixel opcode.
struct Animation {
  Bytes file;
  std::vector<Frame> frames;
};

Animation MakeFlc(uint32_t w) {
  const uint32_t h = 9;
  Animation a;
  Frame f = Blank(w, h);
  for (int i = 0; i < 256; ++i) {
    f.rgb[3 * i] = static_cast<uint8_t>(i);
    f.rgb[3 * i + 1] = static_cast<uint8_t>(255 - i);
    f.rgb[3 * i + 2] = static_cast<uint8_t>(i * 5);
  }
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) f.at(x, y) = static_cast<uint8_t>(x < 10 ? 7 : (x * 13 + y * 31) % 251);
  std::vector<Bytes> frames;
  frames.push_back(FrameOf({Chunk(4, Colours({{0, f.rgb}})), Chunk(15, ByteRun(f))}));
  a.frames.push_back(f);

  Frame g = f;  // word delta: lines 0, 3, 4 and 8 change, the last pixel too
  for (uint32_t x = 4; x < 20; ++x) g.at(x, 0) = 99;
  for (uint32_t x = 0; x < w; ++x) g.at(x, 3) = static_cast<uint8_t>(x);
  g.at(w - 1, 4) = 200;
  g.at(1, 8) = 1;
  g.at(30, 8) = 2;
  frames.push_back(FrameOf({Chunk(7, DeltaFlc(f, g))}));
  a.frames.push_back(g);

  Frame k = g;  // byte delta
  for (uint32_t x = 5; x < 9; ++x) k.at(x, 2) = 55;
  k.at(w - 1, 5) = 56;
  for (uint32_t x = 11; x < 30; x += 3) k.at(x, 6) = static_cast<uint8_t>(x);
  frames.push_back(FrameOf({Chunk(12, DeltaFli(g, k))}));
  a.frames.push_back(k);

  Frame black = Blank(w, h);  // black chunk (index 0), then a delta on it
  black.rgb = f.rgb;
  black.at(3, 4) = 5;
  frames.push_back(FrameOf({Chunk(13, {}), Chunk(12, DeltaFli(Blank(w, h), black))}));
  a.frames.push_back(black);

  Frame copy = black;  // copy chunk
  for (uint32_t i = 0; i < copy.px.size(); ++i) copy.px[i] = static_cast<uint8_t>(i * 7);
  frames.push_back(FrameOf({Chunk(16, copy.px)}));
  a.frames.push_back(copy);

  // A postage stamp (a small picture of its own) changes nothing.
  Bytes stamp;
  PutLe16(stamp, 4);
  PutLe16(stamp, 2);
  PutLe16(stamp, 1);
  Bytes thumb = Chunk(16, Bytes(8, 0xEE));
  stamp.insert(stamp.end(), thumb.begin(), thumb.end());
  frames.push_back(FrameOf({Chunk(18, stamp)}));
  a.frames.push_back(copy);

  a.file = FlicFile(0xAF12, w, h, frames);
  return a;
}

TEST(Flic, EveryFramePlaysToItsPixels) {
  Animation a = MakeFlc(37);
  std::string path = kt::WriteTemp("anim.flc", a.file);
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  ASSERT_EQ(IMG_OK, ImgQueryFile(&info));
  EXPECT_EQ(FT_FLIC, info.FileType);
  ASSERT_EQ(static_cast<int32_t>(a.frames.size()), info.PageCount);
  ImgFreePageTable(&info);
  for (size_t n = 0; n < a.frames.size(); ++n) {
    SCOPED_TRACE(n + 1);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(path, page, static_cast<int>(n + 1)));
    EXPECT_EQ(8u, page.BitsPerPixel);
    EXPECT_EQ(200u, page.XResolution);
    // Rows lie at multiples of the 40-byte stride.
    EXPECT_EQ(a.frames[n].px[37], page.Bits[40]);
    EXPECT_EQ(a.frames[n].px[37 * 8 + 36], page.Bits[40 * 8 + 36]);
    KT_EXPECT_SAME_PIXELS(ToRgb(a.frames[n]), kt::PageToRgb(page));
    ImgFreePage(&page);
  }
}

// Frames decoded by the oracles, as RGB: Pillow in one process, ffmpeg as
// one stream of raw frames.
std::vector<kt::Rgb> PillowFrames(const std::string& path, size_t count) {
  std::string py = "from PIL import Image\nimport sys\nim = Image.open(sys.argv[1])\n"
                   "for i in range(int(sys.argv[2])):\n    im.seek(i)\n"
                   "    im.convert('RGB').save('%s.%d.ppm' % (sys.argv[1], i), 'PPM')\n";
  std::string script = kt::TempPath("frames.py");
  kt::WriteBytes(script, Bytes(py.begin(), py.end()));
  EXPECT_EQ(0, kt::Run(std::string(kt::kPython) + " " + kt::Q(script) + " " + kt::Q(path) + " " +
                       std::to_string(count)));
  std::vector<kt::Rgb> out;
  for (size_t i = 0; i < count; ++i) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%zu.ppm", i);
    out.push_back(kt::ReadPnm(kt::ReadBytes(path + suffix)));
  }
  return out;
}

std::vector<kt::Rgb> FfmpegFrames(const std::string& path, uint32_t w, uint32_t h) {
  std::string raw = path + ".rgb";
  EXPECT_EQ(0, kt::Run("ffmpeg -v error -y -i " + kt::Q(path) + " -f rawvideo -pix_fmt rgb24 " + kt::Q(raw)));
  Bytes all = kt::ReadBytes(raw);
  std::vector<kt::Rgb> out;
  const size_t n = size_t{w} * h * 3;
  for (size_t at = 0; at + n <= all.size(); at += n) {
    kt::Rgb f;
    f.width = w;
    f.height = h;
    f.px.assign(all.begin() + static_cast<long>(at), all.begin() + static_cast<long>(at + n));
    out.push_back(f);
  }
  return out;
}

TEST(FlicPeers, PillowAndFfmpegShowTheSameFrames) {
  KT_REQUIRE_PILLOW();
  KT_REQUIRE_TOOL("ffmpeg");
  // NOTE: ffmpeg puts the last-pixel opcode of the word delta at the end of
  // its padded line buffer, and takes the rows of a copy chunk as padded to
  // 4 bytes; it is the oracle only at a width that is a multiple of 4.
  for (uint32_t w : {37u, 40u}) {
    SCOPED_TRACE(w);
    Animation a = MakeFlc(w);
    std::string path = kt::WriteTemp("anim" + std::to_string(w) + ".flc", a.file);
    std::vector<kt::Rgb> pillow = PillowFrames(path, a.frames.size());
    std::vector<kt::Rgb> ffmpeg = w % 4 ? std::vector<kt::Rgb>(a.frames.size()) : FfmpegFrames(path, w, 9);
    ASSERT_GE(ffmpeg.size(), a.frames.size());
    for (size_t n = 0; n < a.frames.size(); ++n) {
      SCOPED_TRACE(n + 1);
      kt::Rgb ours = kt::LoadRgb(path, static_cast<int>(n + 1));
      KT_EXPECT_SAME_PIXELS(pillow[n], ours);
      if (w % 4 == 0) {
        KT_EXPECT_SAME_PIXELS(ffmpeg[n], ours);
      }
    }
  }
}

// An FLI animation (64-level colours, byte delta) 318 pixels wide: rows at
// multiples of the 320-byte stride; the palette changes in frame 2, which
// ffmpeg follows (Pillow keeps the colours of frame 1).
TEST(FlicPeers, FliWithColourChangesMatchesFfmpeg) {
  KT_REQUIRE_TOOL("ffmpeg");
  const uint32_t w = 318, h = 5;
  Frame f = Blank(w, h);
  Bytes pal64(768);
  for (int i = 0; i < 768; ++i) pal64[i] = static_cast<uint8_t>((i * 7) % 64);
  pal64[3 * 9] = 63;
  for (int i = 0; i < 768; ++i) f.rgb[i] = static_cast<uint8_t>(pal64[i] * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) f.at(x, y) = static_cast<uint8_t>((x / 4 + y) % 40);
  Frame g = f;
  for (uint32_t x = 100; x < 140; ++x) g.at(x, 2) = 9;
  g.at(317, 4) = 3;
  Bytes two = {63, 0, 31};
  g.rgb[3 * 9] = 252;  // 63 x 4
  g.rgb[3 * 9 + 1] = 0;
  g.rgb[3 * 9 + 2] = 124;
  std::vector<Bytes> frames = {FrameOf({Chunk(11, Colours({{0, pal64}})), Chunk(15, ByteRun(f))}),
                               FrameOf({Chunk(11, Colours({{9, two}})), Chunk(12, DeltaFli(f, g))})};
  std::string path = kt::WriteTemp("anim.fli", FlicFile(0xAF11, w, h, frames));
  std::vector<kt::Rgb> ffmpeg = FfmpegFrames(path, w, h);
  ASSERT_GE(ffmpeg.size(), 2u);
  const Frame* want[] = {&f, &g};
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n + 1);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(path, page, n + 1));
    EXPECT_EQ(want[n]->px[318], page.Bits[320]);
    kt::Rgb ours = kt::PageToRgb(page);
    ImgFreePage(&page);
    KT_EXPECT_SAME_PIXELS(ToRgb(*want[n]), ours);
    // ffmpeg widens 64-level components as (v << 2) | (v >> 4), not v x 4.
    for (auto& c : ours.px) c = static_cast<uint8_t>(c | c >> 6);
    KT_EXPECT_SAME_PIXELS(ffmpeg[n], ours);
  }
}

TEST(Flic, ColourScalesAndPacketEdges) {
  // 256-level 255 stays 255, also in a packet of one entry; 64-level 63 is 252.
  std::vector<Bytes> frames = {FrameOf({Chunk(4, Colours({{5, {255, 1, 2}}})), Chunk(11, Colours({{6, {63, 0, 1}}}))})};
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("c.flc", FlicFile(0xAF12, 4, 2, frames)), page));
  const uint8_t* pal = PagePalette(page);
  EXPECT_EQ((Bytes{2, 1, 255}), Bytes(pal + 15, pal + 18));  // stored blue, green, red
  EXPECT_EQ((Bytes{4, 0, 252}), Bytes(pal + 18, pal + 21));
  EXPECT_EQ((Bytes{0, 0, 0}), Bytes(pal + 21, pal + 24));
  ImgFreePage(&page);

  // Byte-run packets that overshoot the line stop at its end; the next line
  // starts with its own packet count.
  Bytes run = {0, 6, 0x11, 0, 0xFD, 1, 2, 3, 0x02, 0x44};
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("r.flc", FlicFile(0xAF12, 4, 2, {FrameOf({Chunk(15, run)})})), page));
  EXPECT_EQ((Bytes{0x11, 0x11, 0x11, 0x11, 1, 2, 3, 0x44}), Bytes(page.Bits, page.Bits + 8));
  ImgFreePage(&page);

  // Delta packets past the line end or lines past the page are clipped.
  Bytes delta;
  PutLe16(delta, 1);  // first line
  PutLe16(delta, 3);  // three lines, the last two below the page
  delta.insert(delta.end(), {2, 2, 3, 7, 8, 9, 1, 0xFB, 0x66});  // copy 3 at x=2, repeat 5 at x=6
  delta.insert(delta.end(), {1, 0, 1, 0x77, 1, 0, 1, 0x77});
  Bytes flc = FlicFile(0xAF12, 4, 2, {FrameOf({Chunk(16, Bytes(8, 1))}), FrameOf({Chunk(12, delta)})});
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("d.flc", flc), page, 2));
  EXPECT_EQ((Bytes{1, 1, 1, 1, 1, 1, 7, 8}), Bytes(page.Bits, page.Bits + 8));
  ImgFreePage(&page);

  // A delta packet of size 0 copies nothing and has no data (as Pillow and
  // ffmpeg read it): here it moves on by its skip only.
  Bytes zero;
  PutLe16(zero, 0);
  PutLe16(zero, 1);
  zero.insert(zero.end(), {2, 1, 0, 1, 1, 9});
  flc = FlicFile(0xAF12, 4, 1, {FrameOf({Chunk(16, Bytes(4, 1))}), FrameOf({Chunk(12, zero)})});
  ASSERT_EQ(IMG_OK, kt::Load(kt::WriteTemp("z.flc", flc), page, 2));
  EXPECT_EQ((Bytes{1, 1, 9, 1}), Bytes(page.Bits, page.Bits + 4));
  ImgFreePage(&page);
}

TEST(Flic, FramesLongerThanTheFirstReadAndPrefixChunks) {
  // 320 x 240 copy chunks are 76800 bytes: more than one 64 KB read.
  const uint32_t w = 320, h = 240;
  Bytes a(size_t{w} * h), b(size_t{w} * h);
  for (size_t i = 0; i < a.size(); ++i) {
    a[i] = static_cast<uint8_t>(i * 31 + i / 320);
    b[i] = static_cast<uint8_t>(i / 7);
  }
  Bytes prefix = FrameOf({Chunk(3, Bytes(10, 0))}, 0xF100);
  std::vector<Bytes> frames = {prefix, FrameOf({Chunk(16, a)}), FrameOf({Chunk(16, b)})};
  std::string path = kt::WriteTemp("big.flc", FlicFile(0xAF12, w, h, frames, 8, 2));
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(path, page, n));
    EXPECT_TRUE(std::memcmp(page.Bits, (n == 1 ? a : b).data(), a.size()) == 0);
    ImgFreePage(&page);
  }
  // The frame's own block is an allocation that can fail.
  for (long k = 0; k < 4; ++k) {
    ImgResult r = kt::LoadResultAfterAllocations(path, k, 2);
    EXPECT_TRUE(r == IMG_NO_MEMORY || r == IMG_OK) << r;
  }
}

// A black chunk is six bytes: on a tall page it must cost what the writes
// before it cost, not a look at every row (a few hundred kilobytes of them
// took seconds). What it clears is still the whole page.
TEST(Flic, BlackChunksOnATallPageClearEveryWrittenRow) {
  const uint32_t w = 2, h = 65535;
  auto rowDelta = [](uint32_t y, uint8_t v) {
    Bytes d;
    PutLe16(d, y);
    PutLe16(d, 1);
    d.insert(d.end(), {1, 0, 2, v, v});  // one packet: copy two pixels at x = 0
    return Chunk(12, d);
  };
  std::vector<Bytes> blacks(65000, Chunk(13, {}));
  blacks.push_back(rowDelta(7, 5));
  blacks.push_back(Chunk(13, {}));
  blacks.push_back(rowDelta(9, 6));
  const std::vector<Bytes> frames = {FrameOf({rowDelta(h - 1, 9), rowDelta(3, 9)}), FrameOf(blacks)};
  const std::string path = kt::WriteTemp("tall.flc", FlicFile(0xAF12, w, h, frames));
  PageBitmap page{};
  ASSERT_EQ(IMG_OK, kt::Load(path, page, 2));
  ASSERT_EQ(h, page.Height);
  const uint32_t stride = img::RowStrideFor(w, 8);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t want = y == 9 ? 6 : 0;
    ASSERT_EQ(want, page.Bits[size_t{y} * stride]) << "row " << y;
    ASSERT_EQ(want, page.Bits[size_t{y} * stride + 1]) << "row " << y;
  }
  ImgFreePage(&page);
}

TEST(Flic, RefusedAndBrokenFiles) {
  Bytes good = FrameOf({Chunk(16, Bytes(8, 3))});
  Bytes longChunk = good;
  longChunk[16] = 0x40;  // the chunk claims more than the frame holds
  Bytes shortChunk = good;
  shortChunk[16] = 4;  // smaller than its own header
  Bytes lc;
  PutLe16(lc, 0);
  PutLe16(lc, 1);
  lc.insert(lc.end(), {1, 0, 5, 1, 2});  // a copy of 5 with 2 bytes left
  Bytes ss2;
  PutLe16(ss2, 1);
  PutLe16(ss2, 1);
  ss2.insert(ss2.end(), {0, 3, 1, 2});  // three words promised, one there
  struct Case {
    const char* what;
    Bytes file;
    int frame;
    ImgResult want;
  };
  const Case cases[] = {
      {"depth 16", FlicFile(0xAF12, 4, 2, {good}, 16), 1, IMG_BAD_HEADER},
      {"depth 0", FlicFile(0xAF11, 4, 2, {good}, 0), 1, IMG_OK},
      {"zero width", FlicFile(0xAF12, 0, 2, {good}), 1, IMG_BAD_HEADER},
      {"chunk past the frame", FlicFile(0xAF12, 4, 2, {longChunk}), 1, IMG_BAD_DATA},
      {"chunk smaller than its header", FlicFile(0xAF12, 4, 2, {shortChunk}), 1, IMG_BAD_DATA},
      {"copy chunk too short", FlicFile(0xAF12, 4, 3, {good}), 1, IMG_BAD_DATA},
      {"byte delta past the chunk", FlicFile(0xAF12, 4, 2, {FrameOf({Chunk(12, lc)})}), 1, IMG_BAD_DATA},
      {"word delta past the chunk", FlicFile(0xAF12, 4, 2, {FrameOf({Chunk(7, ss2)})}), 1, IMG_BAD_DATA},
      {"byte run past the chunk", FlicFile(0xAF12, 4, 2, {FrameOf({Chunk(15, {0, 2, 9})})}), 1, IMG_BAD_DATA},
      {"fewer frames than counted", FlicFile(0xAF12, 4, 2, {good}, 8, 3), 3, IMG_BAD_DATA},
      {"frame 2 of 3", FlicFile(0xAF12, 4, 2, {good, good}, 8, 3), 2, IMG_OK},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.want, kt::LoadResult(kt::WriteTemp("bad.flc", k.file), k.frame));
  }
}

TEST(Flic, EveryTruncationAndMutationEndsCleanly) {
  Animation a = MakeFlc(37);
  kt::Lcg rng(5);
  const int frames = static_cast<int>(a.frames.size());
  for (int i = 0; i < 400; ++i) {
    Bytes m = a.file;
    for (int k = 0; k < 4; ++k) {
      size_t at = 128 + rng.Next() % (m.size() - 128);
      m[at] = static_cast<uint8_t>(rng.Next() >> 24);
    }
    // The header's size field must match for detection; keep it.
    kt::LoadResult(kt::WriteTemp("mut.flc", m), 1 + static_cast<int>(rng.Next() % frames));
  }
  // Cut short: the size field follows the cut, so detection still accepts it.
  for (size_t n = 130; n < a.file.size(); n += 7) {
    Bytes cut(a.file.begin(), a.file.begin() + static_cast<long>(n));
    cut[0] = static_cast<uint8_t>(n);
    cut[1] = static_cast<uint8_t>(n >> 8);
    kt::LoadResult(kt::WriteTemp("cut.flc", cut), frames);
  }
}

}  // namespace
