/*
 * Renders one view of a page into memory and writes it as a Windows bitmap. The arguments are
 * parsed in full before the page is loaded; the page's depth and the contrast then fix the depth
 * of the view, which in turn decides the row stride, the buffer size and the colour table. The
 * same depth must therefore be used for the buffer and the file. The output file is opened only
 * once rendering has succeeded.
 */
#include "render.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "common.h"
#include "display/render.h"

namespace kvconv {

namespace {

struct RenderArgs {
  int page = 1;
  uint32_t photoCd = kDefaultPhotoCdOptions;
  uint32_t zoom = 0, x = 0, y = 0, width = 0, height = 0, contrast = 2;
  // Separate flags are needed because 0 is a valid scroll position and contrast has a usable
  // default, so the values cannot show whether an option was given.
  bool haveZoom = false, haveScroll = false, haveSize = false, haveContrast = false;
  std::string in, out;
};

// Prints the render syntax alone, where the main command's version prints the usage of all
// commands.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "kvconv: %s\nusage: kvconv render [--page N] --zoom Z --scroll X,Y --size WxH --contrast 0..4 IN OUT.bmp\n%s",
               message.c_str(), RenderUsage());
  return kExitUsage;
}

// Returns "" or the usage error.
std::string Parse(const std::vector<std::string>& args, RenderArgs& r) {
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Each of these options takes a value, so one test for a missing value serves them all.
    bool option = a == "--page" || a == "--photocd" || a == "--zoom" || a == "--scroll" || a == "--size" ||
                  a == "--contrast";
    if (!option) {
      if (a.size() > 1 && a[0] == '-') return "unknown option " + a;
      files.push_back(a);
      continue;
    }
    if (i + 1 >= args.size()) return a + " needs a value";
    const std::string& v = args[++i];
    uint32_t n = 0;
    std::vector<uint32_t> pair;
    bool ok;
    if (a == "--scroll") {
      // The bounds let both numbers fit the signed scroll fields of the view record. pair is read
      // only if ParseNumbers succeeded, which guarantees two entries.
      ok = r.haveScroll = ParseNumbers(v, ',', 2, pair) && pair[0] <= 0x7FFFFFFF && pair[1] <= 0x7FFFFFFF;
      if (ok) {
        r.x = pair[0];
        r.y = pair[1];
      }
    } else if (a == "--size") {
      ok = r.haveSize = ParseNumbers(v, 'x', 2, pair) && pair[0] > 0 && pair[1] > 0;
      if (ok) {
        r.width = pair[0];
        r.height = pair[1];
      }
    } else {
      // The fields below may be stored even when ok is false; that does no harm, because the error
      // return after the branches makes the caller drop the whole record.
      ok = ParseNumber(v, n);
      if (a == "--page") {
        ok = ok && n >= 1 && n <= 0x7FFFFFFF;
        r.page = static_cast<int>(n);
      } else if (a == "--photocd") {
        r.photoCd = n;
      } else if (a == "--zoom") {
        ok = ok && n > 0;
        r.zoom = n;
        r.haveZoom = true;
      } else {
        ok = ok && n <= 4;
        r.contrast = n;
        r.haveContrast = true;
      }
    }
    if (!ok) return "bad value for " + a + ": " + v;
  }
  if (!r.haveZoom || !r.haveScroll || !r.haveSize || !r.haveContrast)
    return "render needs --zoom, --scroll, --size and --contrast";
  if (files.size() != 2) return "render needs an input and an output file";
  r.in = files[0];
  r.out = files[1];
  return "";
}

// Low byte first, as the bitmap format wants: 0x1234 is stored as 34 12. Put32 builds on this by
// sending the low half before the high one.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// The colour table the display uses for the view (blue, green, red).
std::vector<uint8_t> ViewColours(const PageBitmap& page, uint32_t depth) {
  std::vector<uint8_t> bgr;
  // A page with its own palette keeps it: 3 * 16 = 48 bytes at 4 bits, 3 * 256 = 768 at 8.
  // Otherwise the view's depth decides, so a 1-bit page shown at depth 4 gets the 16 grays. In the
  // remaining cases the table stays empty.
  if (page.BitsPerPixel == 4 || page.BitsPerPixel == 8) {
    const uint8_t* pal = PagePalette(page);
    bgr.assign(pal, pal + 3 * (size_t{1} << page.BitsPerPixel));
  } else if (depth == 4) {
    bgr.assign(&kGrayViewPalette[0][0], &kGrayViewPalette[0][0] + 48);
  } else if (depth == 1) {
    bgr = {0, 0, 0, 0xFF, 0xFF, 0xFF};  // bit value 1 is white
  }
  return bgr;
}

// A Windows bitmap (BITMAPINFOHEADER) around the bottom-up view rows, whose
// strides already are the bitmap's own.
bool WriteViewBitmap(const std::string& path, const PageBitmap& page, uint32_t depth, const uint8_t* bits,
                     uint32_t width, uint32_t height) {
  std::vector<uint8_t> colours = ViewColours(page, depth);
  const uint32_t entries = static_cast<uint32_t>(colours.size() / 3);
  const uint64_t imageBytes = uint64_t{DisplayStride(width, depth)} * height;
  // File header, info header, then four bytes per colour: 16 colours put the pixels at 14 + 40 +
  // 64 = 118.
  const uint64_t offset = 14 + 40 + 4 * uint64_t{entries};
  // The header's size fields have 32 bits. The sums are 64-bit so that a larger file is detected
  // here and not wrapped.
  if (offset + imageBytes > 0xFFFFFFFFu) return false;
  std::vector<uint8_t> h;
  h.push_back('B');
  h.push_back('M');
  Put32(h, static_cast<uint32_t>(offset + imageBytes));
  Put32(h, 0);
  Put32(h, static_cast<uint32_t>(offset));
  Put32(h, 40);
  Put32(h, width);
  Put32(h, height);  // positive: bottom-up
  Put16(h, 1);
  Put16(h, depth);
  Put32(h, 0);  // no compression
  Put32(h, static_cast<uint32_t>(imageBytes));
  Put32(h, 0);
  Put32(h, 0);
  Put32(h, entries);
  Put32(h, 0);
  // Bitmap colour entries take four bytes, so each blue, green, red triple is followed by a zero.
  for (uint32_t i = 0; i < entries; ++i) {
    h.insert(h.end(), &colours[3 * i], &colours[3 * i] + 3);
    h.push_back(0);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
            std::fwrite(bits, 1, static_cast<size_t>(imageBytes), f) == imageBytes;
  // fclose stands first so that it runs even after a failed write; it can itself fail when
  // buffered data is flushed.
  ok = std::fclose(f) == 0 && ok;
  // A partly written file is removed, so a failure leaves no truncated bitmap behind.
  if (!ok) std::remove(path.c_str());
  return ok;
}

}  // namespace

int RunRender(const std::vector<std::string>& args) {
  RenderArgs r;
  std::string error = Parse(args, r);
  if (!error.empty()) return UsageError(error);
  LoadedPage lp;
  int exitCode;
  if (!LoadForCommand(r.in, r.page, r.photoCd, lp, exitCode)) return exitCode;
  const uint32_t depth = DisplayDepth(lp.page.BitsPerPixel, r.contrast);
  // Tested before the storage size is worked out. At 24 bits a width of 21844 takes exactly 65532
  // bytes and passes; 21845 needs 65535, padded to 65536, and is refused.
  if (DisplayStride(r.width, depth) > 65532) return UsageError("view too wide for its depth");
  const size_t size = BitmapStorageSize(r.width, r.height, depth);
  // The nothrow form gives null on failure, which becomes an ordinary library error and not an
  // exception.
  std::unique_ptr<uint8_t[]> bits(new (std::nothrow) uint8_t[size]);
  if (!bits) return LibraryError(r.out, IMG_NO_MEMORY);
  // What a fresh display bitmap holds before the first view.
  std::memset(bits.get(), 0, size);
  // The view only borrows the buffer; bits still owns it and must outlive both the rendering and
  // the writing.
  ViewRecord view{static_cast<int32_t>(r.x), static_cast<int32_t>(r.y), r.zoom, bits.get(), r.width, r.height,
                  r.contrast};
  ImgResult result = ImgRenderView(&lp.page, &view);
  if (result != IMG_OK) return LibraryError(r.in, result);
  if (!WriteViewBitmap(r.out, lp.page, depth, bits.get(), r.width, r.height))
    return LibraryError(r.out, "The file could not be written.");
  return kExitOk;
}

const char* RenderUsage() {
  return "render: Z is page pixels per 256 view pixels (256 = 100%, 512 = 50%, 128 = 200%); X,Y is the page\n"
         "  pixel at the top-left corner; contrast 0 Light, 1 Medium, 2 Normal, 3 Dark, 4 Scale to gray\n"
         "  (1-bit pages only). OUT.bmp is the view bitmap with the colour table of the display.\n";
}

}  // namespace kvconv
