// Conformance against the peers: every file of the corpus that libtiff,
// ImageMagick, GraphicsMagick, netpbm, Pillow, giflib and gifsicle write
// (tests/corpus/make_corpus.sh) loads page by page as the peers decode it,
// and every type Korvel writes loads back pixel-exact in the peers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/filetypes.h"
#include "testkit.h"

namespace {

struct Entry {
  std::string name;
  int pages = 0;
  std::string oracle, rule;
};

std::vector<Entry> ReadManifest(const std::string& dir) {
  std::vector<Entry> list;
  std::ifstream in(dir + "/manifest.tsv");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Entry e;
    std::string pages;
    std::getline(fields, e.name, '\t');
    std::getline(fields, pages, '\t');
    std::getline(fields, e.oracle, '\t');
    std::getline(fields, e.rule, '\t');
    e.pages = std::stoi(pages);
    list.push_back(e);
  }
  return list;
}

std::string OraclePath(const std::string& dir, const Entry& e, int page) {
  return dir + "/" + e.name + ".p" + std::to_string(page) + "." + e.oracle + ".ppm";
}

// Runs the oracle pass of corpus.py over the entries written to DIR/manifest.tsv.
bool RunOracle(const std::string& dir, const std::vector<Entry>& list) {
  std::string text;
  for (const Entry& e : list) text += e.name + "\t" + std::to_string(e.pages) + "\t" + e.oracle + "\t" + e.rule + "\n";
  kt::WriteBytes(dir + "/manifest.tsv", std::vector<uint8_t>(text.begin(), text.end()));
  return kt::Run(std::string(kt::kPython) + " " + KORVEL_SOURCE_DIR "/tests/corpus/corpus.py oracle " + kt::Q(dir)) ==
         0;
}

bool Same(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
double Luma(const uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }
void SetGrey(uint8_t* p, uint8_t v) { p[0] = p[1] = p[2] = v; }

// Maps every pixel of the peer's decode to white where `white(pixel)`, else black.
void ToBilevel(kt::Rgb& img, const std::function<bool(const uint8_t*)>& white) {
  for (size_t i = 0; i < img.px.size(); i += 3) SetGrey(&img.px[i], white(&img.px[i]) ? 255 : 0);
}

// The image descriptor of the first image of a GIF (past the extensions).
size_t GifFirstImage(const std::vector<uint8_t>& f) {
  size_t at = 13 + ((f[10] & 0x80) ? 3u << ((f[10] & 7) + 1) : 0);
  while (at + 10 < f.size() && f[at] == 0x21) {
    at += 2;
    while (at < f.size() && f[at] != 0) at += f[at] + 1u;
    ++at;
  }
  return at + 10 < f.size() ? at : 0;
}

// The offset of the colour table that the first image uses: its local
// table, or else the global one.
size_t GifImageTable(const std::vector<uint8_t>& f) {
  size_t at = GifFirstImage(f);
  return at && (f[at + 9] & 0x80) ? at + 10 : 13;
}

bool IsGif(const std::vector<uint8_t>& f) { return f.size() > 16 && std::memcmp(f.data(), "GIF8", 4) == 0; }

kt::Rgb FlipRows(const kt::Rgb& img) {
  kt::Rgb out = img;
  const size_t row = size_t{img.width} * 3;
  for (uint32_t y = 0; y < img.height; ++y)
    std::copy_n(&img.px[(img.height - 1 - y) * row], row, &out.px[y * row]);
  return out;
}

kt::Rgb Crop(const kt::Rgb& img, uint32_t left, uint32_t top, uint32_t w, uint32_t h) {
  kt::Rgb out;
  out.width = w;
  out.height = h;
  for (uint32_t y = top; y < top + h && y < img.height; ++y)
    for (uint32_t x = left; x < left + w && x < img.width; ++x) out.px.insert(out.px.end(), img.at(x, y), img.at(x, y) + 3);
  return out;
}

// A two-colour picture on a 1-bit page: the lighter colour (by Rec. 601
// luma) is white; a table of one colour twice is all white or all black.
void TwoColoursToBilevel(kt::Rgb& want, const uint8_t* zero, const uint8_t* one) {
  if (Same(zero, one)) {
    ToBilevel(want, [&](const uint8_t*) { return Luma(zero) >= 128; });
    return;
  }
  const uint8_t* white = Luma(zero) > Luma(one) ? zero : one;
  ToBilevel(want, [&](const uint8_t* p) { return Same(p, white); });
}

// Turns the peer's decode into what Korvel shows by design for this file.
void ApplyRule(const std::string& rule, const std::vector<uint8_t>& file, kt::Rgb& want, uint32_t bpp) {
  if (size_t at = IsGif(file) ? GifFirstImage(file) : 0) {
    // A GIF loads as its first image, not as the logical screen the peers compose it on.
    auto w16 = [&](size_t o) { return uint32_t{file[at + o]} | uint32_t{file[at + o + 1]} << 8; };
    if (w16(5) != want.width || w16(7) != want.height) want = Crop(want, w16(1), w16(3), w16(5), w16(7));
  }
  if (bpp == 1 && file.size() > 30 && file[0] == 'B' && file[1] == 'M') {
    // 1-bit bitmaps: palette entry 0 and entry 1.
    uint32_t header = file[14] | file[15] << 8;
    size_t entry0 = 14 + header, entry1 = entry0 + (header == 12 ? 3 : 4);
    const uint8_t zero[3] = {file[entry0 + 2], file[entry0 + 1], file[entry0]};
    const uint8_t one[3] = {file[entry1 + 2], file[entry1 + 1], file[entry1]};
    TwoColoursToBilevel(want, zero, one);
  } else if (bpp == 1 && IsGif(file)) {
    // 2-colour GIFs: colour 0 and colour 1.
    const size_t table = GifImageTable(file);
    const uint8_t zero[3] = {file[table], file[table + 1], file[table + 2]};
    const uint8_t one[3] = {file[table + 3], file[table + 4], file[table + 5]};
    TwoColoursToBilevel(want, zero, one);
  } else if (rule == "tgagrey") {
    // Grey Targa images are thresholded to 1 bit: 128 and above is white.
    ToBilevel(want, [](const uint8_t* p) { return p[0] >= 128; });
  } else if (rule == "tgaflip") {
    // ImageMagick 6 reads bottom-left Targa rows upside down; Korvel follows the descriptor.
    want = FlipRows(want);
  } else if (rule == "rgb555") {
    // 5-bit components are widened as value x 255 / 31; the peers round the
    // same levels either way, so both go through the 5-bit value.
    for (uint8_t& v : want.px) v = static_cast<uint8_t>((v * 31 + 127) / 255 * 255 / 31);
  } else if (rule == "c64") {
    // 64-level FLIC colours are multiplied by 4 (ffmpeg also fills the two low bits).
    for (uint8_t& v : want.px) v = static_cast<uint8_t>(v & 0xFC);
  }
}

void Invert(kt::Rgb& img) {
  for (uint8_t& v : img.px) v = static_cast<uint8_t>(255 - v);
}

kt::Rgb DoubleLines(const kt::Rgb& img) {
  kt::Rgb out = img;
  out.height *= 2;
  out.px.clear();
  const size_t row = size_t{img.width} * 3;
  for (uint32_t y = 0; y < img.height; ++y)
    for (int twice = 0; twice < 2; ++twice) out.px.insert(out.px.end(), &img.px[y * row], &img.px[y * row] + row);
  return out;
}


// Runs make_corpus.sh into DIR (`what`: "" for the whole corpus, "sources"
// for the files corpus.py writes itself); false when a tool is missing or the
// script fails.
// The writers of the corpus and the oracles that are not Pillow.
const char* const kTools[] = {"convert", "gm",       "tiffcp", "tiffinfo", "fax2tiff", "pamtotiff",
                              "bmptopnm", "gifsicle", "gifbuild", "ffmpeg", "tiff2rgba"};

bool MakeCorpus(const std::string& dir, const std::string& what) {
  if (!kt::HavePillow()) return false;
  for (const char* tool : kTools)
    if (!kt::HaveTool(tool)) return false;
  return kt::Run("sh " KORVEL_SOURCE_DIR "/tests/corpus/make_corpus.sh " + kt::Q(dir) + " " + kt::kPython + " " + what +
                 " >/dev/null") == 0;
}

class Corpus : public ::testing::Test {
 protected:
  void SetUp() override {
    KT_REQUIRE_PILLOW();
    for (const char* tool : kTools) KT_REQUIRE_TOOL(tool);
  }
};

TEST_F(Corpus, PeerFilesLoadAsThePeersDecodeThem) {
  const std::string dir = kt::TempPath("corpus");
  ASSERT_TRUE(MakeCorpus(dir, "")) << "make_corpus.sh failed";
  std::vector<Entry> list = ReadManifest(dir);
  ASSERT_GT(list.size(), 150u);
  for (const Entry& e : list) {
    SCOPED_TRACE(e.name);
    const std::string path = dir + "/" + e.name;
    // As the viewer does: one query, then the pages in turn through the same record.
    FileInfo info{};
    std::snprintf(info.FileName, sizeof info.FileName, "%s", path.c_str());
    ImgResult query = ImgQueryFile(&info);
    if (e.rule.rfind("refused", 0) == 0) {
      // Kinds Korvel does not read: refused at the query or at every page, with the code that says why.
      const ImgResult code = std::stoi(e.rule.substr(7));
      if (query < 0) {
        EXPECT_EQ(code, query);
        continue;
      }
      for (int p = 1; p <= info.PageCount; ++p) {
        PageBitmap page{};
        info.CurrentPage = p;
        EXPECT_EQ(code, ImgLoadPage(&info, &page)) << "page " << p;
        ImgFreePage(&page);
      }
      ImgFreePageTable(&info);
      continue;
    }
    if (e.rule == "refusable" && query < 0) continue;
    EXPECT_EQ(IMG_OK, query);
    if (query < 0) continue;
    EXPECT_EQ(e.pages, info.PageCount);
    const std::vector<uint8_t> file = kt::ReadBytes(path);
    // Multi-page files go back to page 1 at the end: no state may carry over from a later page.
    for (int step = 1; step <= e.pages + (e.pages > 1); ++step) {
      const int p = step > e.pages ? 1 : step;
      SCOPED_TRACE("page " + std::to_string(p));
      PageBitmap page{};
      info.CurrentPage = p;
      ImgResult r = ImgLoadPage(&info, &page);
      // Variants beyond the ones Korvel reads may be refused, never shown wrong.
      if (e.rule == "refusable" && r < 0) continue;
      EXPECT_EQ(IMG_OK, r);
      if (r != IMG_OK) continue;
      kt::Rgb want = kt::ReadPnm(kt::ReadBytes(OraclePath(dir, e, p)));
      ApplyRule(e.rule, file, want, page.BitsPerPixel);
      // Low-resolution fax pages (x / 2 >= y dpi, or 1728 wide without a resolution) load with lines doubled.
      if (page.BitsPerPixel == 1 && page.Height == 2 * want.height && page.XResolution / 2 < page.YResolution)
        want = DoubleLines(want);
      KT_EXPECT_SAME_PIXELS(want, kt::PageToRgb(page));
      ImgFreePage(&page);
    }
    ImgFreePageTable(&info);
  }
}

// Types that a peer reads, and the oracles that read them back. OS/2 2.0
// bitmaps are written with a 20-byte header that no peer accepts (Pillow,
// ImageMagick, GraphicsMagick and netpbm all refuse that size).
struct WriteCheck {
  int32_t type;
  const char* ext;
  bool pillow, magick, netpbm;
};
const WriteCheck kWriteChecks[] = {
    {FT_DCX, "dcx", true, true, false},        {FT_GIF, "gif", true, true, true},
    {FT_OS2_BMP12, "bmp", true, true, true},   {FT_PCX, "pcx", true, true, true},
    {FT_TARGA, "tga", true, true, true},       {FT_TARGA_RLE, "tga", true, true, true},
    {FT_TIFF_RAW, "tif", true, true, true},    {FT_TIFF_MH, "tif", true, true, true},
    {FT_TIFF_G3, "tif", true, true, true},     {FT_TIFF_G4, "tif", true, true, true},
    {FT_TIFF_PACKBITS, "tif", true, true, true}, {FT_TIFF_LZW, "tif", true, true, true},
    {FT_WIN_BMP, "bmp", true, true, true},
};
bool IsTiff(int32_t type) { return type >= FT_TIFF_RAW && type <= FT_TIFF_LZW; }

TEST_F(Corpus, WrittenFilesLoadInThePeers) {
  // Source pages of every depth and some odd shapes, loaded from the files
  // corpus.py writes; Pillow, ImageMagick, GraphicsMagick and netpbm read back
  // those of `everyPeer`, Pillow (and libtiff) the others.
  // A libtiff limit keeps some pages out (every peer but Pillow decodes
  // TIFF through libtiff): it cannot decode a 1-D T.4 or MH line of 1729 runs
  // (1728 pixels alternating from a black first pixel), not even its own.
  // ImageMagick's resource policy also refuses pages wider or taller than
  // 16000 pixels. An all-black palette must come back black from every peer:
  // libtiff takes a colour map of values all under 256 for an 8-bit one.
  struct Source {
    const char* name;
    bool everyPeer;
  };
  const Source sources[] = {{"pil-bw-raw.tif", true},  {"pil-fax-g4.tif", true},  {"py-os2v2-4.bmp", true},
                            {"pil-p256.bmp", true},    {"pil-rgb.tga", true},     {"pil-1x1.bmp", false},
                            {"pil-3x2.gif", false},    {"pil-p4.gif", false},     {"pil-255x1.gif", false},
                            {"fl-wide.flc", false},    {"pil-1x300.tif", true},   {"pil-9x1.bmp", true},
                            {"pil-wide.tif", false},   {"pil-black-p256.bmp", true}};
  const std::string dir = kt::TempPath("sources"), out = dir + "/written";
  ASSERT_TRUE(MakeCorpus(dir, "sources")) << "make_corpus.sh failed";
  ASSERT_EQ(0, kt::Run("mkdir -p " + kt::Q(out)));
  std::vector<Entry> checks;
  std::vector<kt::Rgb> wants;  // one per check
  std::string tiffs;
  for (const auto& [source, everyPeer] : sources) {
    PageBitmap page{};
    ASSERT_EQ(IMG_OK, kt::Load(dir + "/" + source, page)) << source;
    const kt::Rgb want = kt::PageToRgb(page);
    for (const WriteCheck& w : kWriteChecks) {
      if (!SaveDepthAllowed(w.type, page.BitsPerPixel)) continue;
      const std::string name = std::string(source) + "." + kFileTypes[w.type].shortName + "." + w.ext;
      PageBitmap copy = page;
      EXPECT_EQ(IMG_OK, ImgSavePage((out + "/" + name).c_str(), &copy, w.type)) << name;
      // Pillow reads 4-bit PCX only as four 1-bit planes (Korvel writes one 4-bit plane), and
      // the rows of an 8-bit DCX page from file offset 128 instead of the page's offset + 128.
      const bool pillowFails = ((w.type == FT_PCX || w.type == FT_DCX) && page.BitsPerPixel == 4) ||
                               (w.type == FT_DCX && page.BitsPerPixel == 8);
      if (w.pillow && !pillowFails) checks.push_back({name, 1, "pil", "exact"}), wants.push_back(want);
      if (w.netpbm && everyPeer) checks.push_back({name, 1, "np", "exact"}), wants.push_back(want);
      if (everyPeer) checks.push_back({name, 1, "gm", "exact"}), wants.push_back(want);
      if (w.magick && everyPeer) checks.push_back({name, 1, "im", "exact"}), wants.push_back(want);
      // ImageMagick 6 reads 1-bit PCX as 1 = black (Pillow and netpbm read 1 = white, as we write).
      if (w.magick && everyPeer && (w.type == FT_PCX || w.type == FT_DCX) && page.BitsPerPixel == 1) Invert(wants.back());
      if (IsTiff(w.type)) {
        // libtiff decodes it and writes it uncompressed; Pillow reads that copy.
        tiffs += " " + name;
        checks.push_back({name + ".none.tif", 1, "pil", "exact"}), wants.push_back(want);
      }
    }
    ImgFreePage(&page);
  }
  // tiffinfo -D decodes every strip; libtiff prints nothing for a sound file.
  std::string log = kt::Capture("cd " + kt::Q(out) + " && for f in" + tiffs +
                                "; do tiffcp -c none $f $f.none.tif 2>&1; tiffinfo -D $f 2>&1 >/dev/null; done");
  EXPECT_EQ("", log);
  ASSERT_TRUE(RunOracle(out, checks));
  for (size_t i = 0; i < checks.size(); ++i) {
    SCOPED_TRACE(checks[i].name + " read by " + checks[i].oracle);
    KT_EXPECT_SAME_PIXELS(wants[i], kt::ReadPnm(kt::ReadBytes(OraclePath(out, checks[i], 1))));
  }
}

}  // namespace
