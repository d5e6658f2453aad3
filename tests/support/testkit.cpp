/*
 * Gives the tests generated pages, temporary files, loads under allocation limits and outside
 * decoders, and brings decoded images to one top-down RGB form that Diff compares. The page makers
 * fill an img::Ctx and return its page, which the caller releases with ImgFreePage. Loading
 * queries the file, picks a page, loads it and then frees the page table. The allocation helpers
 * set a limit in img::testing before a load and lift it with -1 straight after, so later code is
 * not affected. Temporary files live in one directory per running test below a shared root.
 */
#include "testkit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "core/context.h"
#include "core/lines.h"
#include "core/memory.h"

namespace kt {

namespace fs = std::filesystem;

namespace {
// Owns the root directory of the run. mkdtemp writes the final name into its argument, hence the
// local array instead of a string literal.
struct TempRoot {
  std::string path;
  TempRoot() {
    char name[] = "/tmp/korvel-test-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    path = name;
  }
  // The error_code overload reports a failed removal without throwing, which in a destructor would
  // end the process. KORVEL_KEEP_TEMP keeps the tree whatever its value, even an empty one.
  ~TempRoot() {
    std::error_code ec;
    if (!std::getenv("KORVEL_KEEP_TEMP")) fs::remove_all(path, ec);
  }
};
// The root is created on first use and removed at normal exit, when the static is destroyed.
TempRoot& Root() {
  static TempRoot root;
  return root;
}
}  // namespace

// The directory is named suite.test; slashes, which parameterised tests have in their names,
// become underscores so that it stays a single level. Outside a running test the name is "global".
// Asking again returns the same directory, so reusing a file name within one test replaces the
// earlier file.
std::string TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "global";
  for (char& ch : name)
    if (ch == '/') ch = '_';
  std::string dir = Root().path + "/" + name;
  fs::create_directories(dir);
  return dir;
}

std::string TempPath(const std::string& name) { return TempDir() + "/" + name; }

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = TempPath(name);
  WriteBytes(path, bytes);
  return path;
}

// The first argument is a copy, so the caller's vector keeps its length.
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  Append(a, b);
  return a;
}

// b must not be the same vector as a, because insert may not take its range from the container it
// changes.
void Append(std::vector<uint8_t>& a, const std::vector<uint8_t>& b) { a.insert(a.end(), b.begin(), b.end()); }

// Overwrites bytes already there: at() throws when the field reaches past the end, so patching
// never lengthens the buffer. Bits above the low 16 are dropped.
void SetLe16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = static_cast<uint8_t>(v);
  b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}

// The low half goes first: 0x12345678 is stored as 78 56 34 12.
void SetLe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  SetLe16(b, at, v & 0xFFFF);
  SetLe16(b, at + 2, v >> 16);
}

void PutLe16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  PutLe16(b, v & 0xFFFF);
  PutLe16(b, v >> 16);
}

// Returns the exit code, -1 if system() itself failed, or 128 if the shell did not exit normally,
// for example when a signal killed it.
int Run(const std::string& command) {
  int st = std::system(command.c_str());
  if (st == -1) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

// Collects standard output alone; the exit status is dropped, and a failed popen looks like a
// command that printed nothing.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Quotes one shell argument. Nothing is special inside single quotes except the quote itself, so
// that one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Q(const std::string& s) {
  std::string r = "'";
  for (char ch : s) {
    if (ch == '\'') {
      r += "'\\''";
    } else {
      r += ch;
    }
  }
  return r + "'";
}

// The answer is kept for the life of the process, so each tool costs one shell call, and a later
// change of PATH goes unnoticed.
bool HaveTool(const std::string& tool) {
  static std::map<std::string, bool> cache;
  auto it = cache.find(tool);
  if (it != cache.end()) return it->second;
  bool ok = Run("command -v " + Q(tool) + " >/dev/null 2>&1") == 0;
  cache[tool] = ok;
  return ok;
}

// -1 means not asked yet; the import is tried once and the result kept as 0 or 1.
bool HavePillow() {
  static int have = -1;
  if (have < 0) have = Run(std::string(kPython) + " -c 'import PIL' >/dev/null 2>&1") == 0;
  return have == 1;
}

bool InCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// Reads binary PPM (P6) and PGM (P5) into RGB. Any other start, including empty input from a
// missing file, gives an image of size 0 x 0.
Rgb ReadPnm(const std::vector<uint8_t>& b) {
  Rgb img;
  size_t pos = 0;
  auto token = [&]() {
    std::string t;
    while (pos < b.size()) {
      char ch = static_cast<char>(b[pos]);
      if (ch == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else if (isspace(static_cast<unsigned char>(ch))) {
        // Leaves pos on the whitespace that ended the token. That matters after maxval, where
        // exactly one such byte separates the header from the samples, and the first sample may
        // itself look like whitespace.
        if (!t.empty()) break;
        ++pos;
      } else {
        t += ch;
        ++pos;
      }
    }
    return t;
  };
  std::string magic = token();
  if (magic != "P6" && magic != "P5") return img;
  img.width = static_cast<uint32_t>(std::stoul(token()));
  img.height = static_cast<uint32_t>(std::stoul(token()));
  unsigned maxv = static_cast<unsigned>(std::stoul(token()));
  ++pos;  // the single whitespace after maxval
  size_t n = size_t{img.width} * img.height;
  img.px.resize(n * 3);
  int bytesPer = maxv > 255 ? 2 : 1;
  for (size_t i = 0; i < n; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      // For P5 the channel is left out of the offset, so the gray sample fills all three. Two-byte
      // samples are stored high byte first, and the high byte is the one kept. Pixel 2, channel 1
      // lies at offset 7 in an 8-bit P6 and at offset 4 in a 16-bit P5.
      size_t at = pos + (magic == "P6" ? i * 3 + ch : i) * bytesPer;
      img.px[i * 3 + ch] = at < b.size() ? b[at] : 0;
    }
  }
  return img;
}

std::vector<uint8_t> WritePpm(const Rgb& img) {
  std::string head = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), img.px.begin(), img.px.end());
  return out;
}

// Frames count from 0, as seek expects. A failed run returns an empty image, which Diff then
// reports as a size mismatch. The frame number in the output name keeps frames decoded in one test
// apart.
Rgb PillowDecode(const std::string& path, int frame) {
  std::string out = TempPath("pillow-" + std::to_string(frame) + ".ppm");
  std::string py = "from PIL import Image\nimport sys\nim = Image.open(sys.argv[1])\nim.seek(int(sys.argv[3]))\n"
                   "im.convert('RGB').save(sys.argv[2], 'PPM')\n";
  std::string script = TempPath("pillow_decode.py");
  WriteBytes(script, std::vector<uint8_t>(py.begin(), py.end()));
  if (Run(std::string(kPython) + " " + Q(script) + " " + Q(path) + " " + Q(out) + " " + std::to_string(frame)) != 0)
    return Rgb{};
  return ReadPnm(ReadBytes(out));
}

// One interpreter handles the whole list and writes each result beside its input, so those
// directories must be writable. The results match the paths in order and number; a path without
// output yields an empty image.
std::vector<Rgb> PillowDecodeAll(const std::vector<std::string>& paths) {
  std::string py =
      "from PIL import Image\nimport sys\nfor p in sys.argv[1:]:\n"
      "    Image.open(p).convert('RGB').save(p + '.ppm', 'PPM')\n";
  std::string script = TempPath("decode_all.py");
  WriteBytes(script, std::vector<uint8_t>(py.begin(), py.end()));
  std::string cmd = std::string(kPython) + " " + Q(script);
  for (const auto& p : paths) {
    cmd += ' ';
    cmd += Q(p);
  }
  EXPECT_EQ(0, Run(cmd));
  std::vector<Rgb> out;
  for (const auto& p : paths) out.push_back(ReadPnm(ReadBytes(p + ".ppm")));
  return out;
}

// The bracketed suffix selects a frame, counted from 0, and sits inside the quotes so that the
// shell does not treat it as a pattern. The ppm: prefix fixes the output format and -depth 8 gives
// one byte per sample.
Rgb MagickDecode(const std::string& path, int frame) {
  std::string out = TempPath("magick-" + std::to_string(frame) + ".ppm");
  if (Run("convert " + Q(path + "[" + std::to_string(frame) + "]") + " -depth 8 " + Q("ppm:" + out)) != 0)
    return Rgb{};
  return ReadPnm(ReadBytes(out));
}

Rgb PageToRgb(const PageBitmap& p) {
  Rgb img;
  img.width = p.Width;
  img.height = p.Height;
  img.px.assign(size_t{p.Width} * p.Height * 3, 0);
  if (p.BitsPerPixel == 1) {
    std::vector<uint8_t> row((p.Width + 7) / 8 + 8);
    for (uint32_t y = 0; y < p.Height; ++y) {
      std::fill(row.begin(), row.end(), 0xFF);
      // The line table holds the bottom line first, so image row 0 comes from entry Height - 1.
      // The pixel rows of the deeper pages, read further down, start at the top instead. The row
      // is reset to white beforehand so that no black carries over from the previous line.
      img::ExpandRunLine(PageLines(p)[p.Height - 1 - y], row.data(), p.Width);
      for (uint32_t x = 0; x < p.Width; ++x) {
        uint8_t v = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        std::memset(img.at(x, y), v, 3);
      }
    }
    return img;
  }
  uint32_t stride = img::RowStrideFor(p.Width, p.BitsPerPixel);
  const uint8_t* pal = PagePalette(p);
  for (uint32_t y = 0; y < p.Height; ++y) {
    const uint8_t* r = p.Bits + size_t{y} * stride;
    for (uint32_t x = 0; x < p.Width; ++x) {
      uint8_t* d = img.at(x, y);
      if (p.BitsPerPixel == 24) {
        d[0] = r[3 * x + 2];
        d[1] = r[3 * x + 1];
        d[2] = r[3 * x];
      } else {
        // In 4-bit rows the even pixel is the high nibble: x = 5 reads the low nibble of byte 2.
        // Palette entries are stored blue, green, red, hence the reversed indices below.
        uint32_t idx = p.BitsPerPixel == 8 ? r[x] : (x & 1 ? r[x / 2] & 0x0F : r[x / 2] >> 4);
        d[0] = pal[3 * idx + 2];
        d[1] = pal[3 * idx + 1];
        d[2] = pal[3 * idx];
      }
    }
  }
  return img;
}

// Returns "" for equal images. Otherwise it counts the differing pixels and describes the first
// one in row order; the size checks come first because the loop indexes both buffers with one set
// of coordinates.
std::string Diff(const Rgb& a, const Rgb& b) {
  if (a.width != b.width || a.height != b.height) {
    return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " + std::to_string(b.width) +
           "x" + std::to_string(b.height);
  }
  if (a.px.size() != b.px.size()) return "pixel buffer sizes differ";
  size_t count = 0;
  std::string first;
  for (uint32_t y = 0; y < a.height; ++y)
    for (uint32_t x = 0; x < a.width; ++x) {
      const uint8_t* p = a.at(x, y);
      const uint8_t* q = b.at(x, y);
      if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) {
        if (count++ == 0) {
          std::ostringstream s;
          s << "first difference at (" << x << "," << y << "): " << int(p[0]) << "," << int(p[1]) << ","
            << int(p[2]) << " vs " << int(q[0]) << "," << int(q[1]) << "," << int(q[2]);
          first = s.str();
        }
      }
    }
  if (!count) return "";
  return std::to_string(count) + " pixels differ; " + first;
}

// If the query fails, page and infoOut are left as they were. Otherwise page is cleared before the
// load, and the caller must free it after IMG_OK.
ImgResult Load(const std::string& path, PageBitmap& page, int pageNo, FileInfo* infoOut) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  ImgResult r = ImgQueryFile(&info);
  if (r != IMG_OK) return r;
  info.CurrentPage = pageNo;
  page = PageBitmap{};
  r = ImgLoadPage(&info, &page);
  if (infoOut) {
    *infoOut = info;
    // The table is freed just below, so the caller's copy must not keep a pointer to it.
    infoOut->PageTable = nullptr;
  }
  ImgFreePageTable(&info);
  return r;
}

ImgResult LoadResult(const std::string& path, int pageNo) {
  PageBitmap page{};
  ImgResult r = Load(path, page, pageNo);
  if (r == IMG_OK) ImgFreePage(&page);
  return r;
}

// Calls ImgLoadPage without a query before it, so the limit applies to that call alone.
ImgResult LoadWithOneAllocation(const std::string& path) {
  FileInfo info{};
  std::strncpy(info.FileName, path.c_str(), kMaxPathLength);
  info.CurrentPage = 1;
  PageBitmap page{};
  img::testing::FailAllocationAfter(1);
  ImgResult r = ImgLoadPage(&info, &page);
  img::testing::FailAllocationAfter(-1);
  if (r == IMG_OK) {
    ImgFreePage(&page);
    ImgFreePageTable(&info);
  }
  return r;
}

// Here the limit spans the query as well as the page load, since LoadResult runs both.
ImgResult LoadResultAfterAllocations(const std::string& path, long n, int pageNo) {
  img::testing::FailAllocationAfter(n);
  ImgResult r = LoadResult(path, pageNo);
  img::testing::FailAllocationAfter(-1);
  return r;
}

// Raises the limit from 0 until the load succeeds and returns that limit: a result of 5 means that
// limits 0 to 4 each ended in IMG_NO_MEMORY. Any other error returns -1. The caller sets up info
// beforehand, and after success still has the page to free.
long LoadRefusingEachAllocation(FileInfo& info, PageBitmap& page) {
  for (long n = 0;; ++n) {
    img::testing::FailAllocationAfter(n);
    page = PageBitmap{};
    const ImgResult r = ImgLoadPage(&info, &page);
    img::testing::FailAllocationAfter(-1);
    if (r == IMG_OK) return n;
    EXPECT_EQ(IMG_NO_MEMORY, r) << n;
    if (r != IMG_NO_MEMORY) return -1;
  }
}

// The file stays in the test's directory under the given name, so a later save with that name
// replaces it.
std::vector<uint8_t> SaveBytes(PageBitmap& page, int32_t type, const std::string& name) {
  std::string path = TempPath(name);
  EXPECT_EQ(IMG_OK, ImgSavePage(path.c_str(), &page, type));
  return ReadBytes(path);
}

Rgb LoadRgb(const std::string& path, int pageNo) {
  PageBitmap page{};
  ImgResult r = Load(path, page, pageNo);
  EXPECT_EQ(IMG_OK, r) << path << ": " << ImgResultText(r);
  if (r != IMG_OK) return Rgb{};
  Rgb img = PageToRgb(page);
  ImgFreePage(&page);
  return img;
}

// The callback returns true for black and is asked row by row from the top. Rows are packed with 1
// as white and the leftmost pixel in the top bit, so black at x = 10 clears 0x20 in byte 1.
PageBitmap MakeOneBitPage(uint32_t w, uint32_t h, const std::function<bool(uint32_t, uint32_t)>& black) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.XResolution = c.page.YResolution = 200;
  img::StartOneBitPage(c, true);
  std::vector<uint8_t> row((w + 7) / 8 + 8);
  for (uint32_t y = 0; y < h; ++y) {
    std::fill(row.begin(), row.end(), 0xFF);
    for (uint32_t x = 0; x < w; ++x)
      if (black(x, y)) row[x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
    img::AppendPackedRow(c, row.data());
  }
  return c.page;
}

// The palette is in blue, green, red order; at most 768 bytes are copied, fewer if the vector is
// shorter. Any depth other than 8 is written as 4-bit, where each store keeps the neighbour's
// nibble.
PageBitmap MakeIndexedPage(uint32_t w, uint32_t h, uint32_t bpp, const std::vector<uint8_t>& bgrPalette,
                           const std::function<uint8_t(uint32_t, uint32_t)>& index) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.BitsPerPixel = bpp;
  c.page.XResolution = c.page.YResolution = 200;
  img::AllocPalette(c);
  std::memcpy(c.page.PaletteOrLines, bgrPalette.data(), std::min<size_t>(768, bgrPalette.size()));
  img::AllocPixels(c);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t v = index(x, y);
      uint8_t* r = c.page.Bits + size_t{y} * c.rowStride;
      if (bpp == 8) {
        r[x] = v;
      } else if (x & 1) {
        r[x / 2] = static_cast<uint8_t>((r[x / 2] & 0xF0) | (v & 0x0F));
      } else {
        r[x / 2] = static_cast<uint8_t>((r[x / 2] & 0x0F) | (v << 4));
      }
    }
  return c.page;
}

// The callback returns 0xRRGGBB. The stride is read after AllocPixels, which needs the size and
// depth set first.
PageBitmap MakeRgbPage(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t, uint32_t)>& rgb) {
  img::Ctx c;
  c.page.Width = w;
  c.page.Height = h;
  c.page.BitsPerPixel = 24;
  c.page.XResolution = c.page.YResolution = 200;
  img::AllocPixels(c);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t v = rgb(x, y);
      uint8_t* d = c.page.Bits + size_t{y} * c.rowStride + 3 * x;
      d[0] = static_cast<uint8_t>(v);        // blue
      d[1] = static_cast<uint8_t>(v >> 8);   // green
      d[2] = static_cast<uint8_t>(v >> 16);  // red
    }
  return c.page;
}

// For 1 bit, anything but pure white turns black. For indexed depths, colours get indices in order
// of first appearance; once the palette is full, further colours fall back to index 0, so at 4
// bits a seventeenth colour is drawn as the first.
PageBitmap PageFromRgb(const Rgb& im, uint32_t bpp) {
  if (bpp == 1) {
    return MakeOneBitPage(im.width, im.height, [&](uint32_t x, uint32_t y) {
      const uint8_t* p = im.at(x, y);
      return !(p[0] == 255 && p[1] == 255 && p[2] == 255);
    });
  }
  if (bpp == 24) {
    return MakeRgbPage(im.width, im.height, [&](uint32_t x, uint32_t y) {
      const uint8_t* p = im.at(x, y);
      return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    });
  }
  std::map<uint32_t, uint8_t> colours;
  std::vector<uint8_t> pal(768, 0);
  for (size_t i = 0; i < im.px.size(); i += 3) {
    uint32_t key = uint32_t{im.px[i]} << 16 | uint32_t{im.px[i + 1]} << 8 | im.px[i + 2];
    if (colours.count(key) || colours.size() >= (1u << bpp)) continue;
    uint8_t idx = static_cast<uint8_t>(colours.size());
    colours[key] = idx;
    pal[3 * idx] = im.px[i + 2];
    pal[3 * idx + 1] = im.px[i + 1];
    pal[3 * idx + 2] = im.px[i];
  }
  return MakeIndexedPage(im.width, im.height, bpp, pal, [&](uint32_t x, uint32_t y) {
    const uint8_t* p = im.at(x, y);
    auto it = colours.find(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    return it == colours.end() ? uint8_t{0} : it->second;
  });
}

std::vector<uint8_t> RandomPalette(uint32_t seed) {
  std::vector<uint8_t> pal(768);
  Lcg rng(seed);
  for (auto& v : pal) v = static_cast<uint8_t>(rng.Next() >> 24);
  return pal;
}

PageBitmap MakeFaxLikePage(uint32_t w, uint32_t h, uint32_t seed, bool dithered) {
  Lcg rng(seed);
  // Text-like: rows of "glyph" boxes with strokes; dithered: noise with a gradient.
  std::vector<uint32_t> lineSeed(h);
  for (auto& s : lineSeed) s = rng.Next();
  return MakeOneBitPage(w, h, [&](uint32_t x, uint32_t y) {
    if (dithered) {
      uint32_t v = (x * 2654435761u) ^ (y * 2246822519u) ^ seed;
      v ^= v >> 13;
      v *= 0x5bd1e995u;
      v ^= v >> 15;
      // The threshold grows from 0 at the left edge, where nothing is black, to nearly 255 at the
      // right; halfway across about half the pixels are black.
      return (v & 0xFF) < ((x * 255) / (w ? w : 1));
    }
    uint32_t band = y / 40;
    uint32_t inBand = y % 40;
    if (inBand < 8 || inBand > 32) return false;
    uint32_t glyph = x / 24;
    uint32_t gx = x % 24;
    // The seed is looked up by the first row of the 40-row band, so a glyph keeps its shape over
    // its whole height.
    uint32_t s = lineSeed[(band * 40) % h] ^ (glyph * 0x9E3779B9u);
    s ^= s >> 11;
    if ((s & 7) == 0) return false;  // word gap
    // Strokes are 3 pixels thick. The vertical one starts at column 4 to 9 of the 24-pixel cell,
    // the horizontal one at band row 10 to 27, which keeps it within rows 8 to 32.
    bool vert = gx >= 4 + (s >> 3) % 6 && gx < 7 + (s >> 3) % 6;
    bool horiz = inBand >= 10 + (s >> 7) % 18 && inBand < 13 + (s >> 7) % 18 && gx > 2 && gx < 20;
    return vert || horiz;
  });
}

PageBitmap MakeHalftonePage(uint32_t w, uint32_t h, uint32_t seed) {
  static const uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  Lcg rng(seed);
  const uint32_t cx = rng.Next() % (w ? w : 1), cy = rng.Next() % (h ? h : 1);
  return MakeOneBitPage(w, h, [&](uint32_t x, uint32_t y) {
    const uint32_t dx = x > cx ? x - cx : cx - x, dy = y > cy ? y - cy : cy - y;
    // Rings around a random centre: the level rises with the squared distance, varies by up to 2
    // between 8 x 8 blocks and wraps after 16. Level 0 leaves a 4 x 4 cell white, 5 blackens five
    // of its pixels and 16 all of them.
    const uint32_t level = ((dx * dx + dy * dy) / 900 + (x / 8 * 7 + y / 8 * 13 + seed) % 3) % 17;
    return level > kBayer[y % 4][x % 4];
  });
}

// The arguments reach the shell as written, so paths in them need Q. With output given, it
// receives standard output and standard error together; -1 means that popen failed.
int Kvconv(const std::string& args, std::string* output) {
  std::string cmd = std::string(KORVEL_KVCONV) + " " + args + " 2>&1";
  if (!output) return Run(cmd + " >/dev/null");
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *output = out;
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
}

}  // namespace kt
