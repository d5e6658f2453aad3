/*
 * Turns operation options into callables that convert runs later on the loaded page. Parsing
 * checks what the text alone can show, such as number ranges, and stores the values inside each
 * callable. Conditions that depend on the page, such as a crop fitting it, are tested when the
 * callable runs, because earlier operations may have changed its size or depth.
 */
#include "operations.h"

#include <cstdio>

#include "common.h"
#include "ops/ops.h"

namespace kvconv {

namespace {

// An operation the page itself makes a usage error (a crop outside it, a
// colour change to its own depth): the message is printed here.
ImgResult Refuse(const std::string& message) {
  std::fprintf(stderr, "kvconv: %s\n", message.c_str());
  return kOperationRefused;
}

// The main window's compositions: 180 = mirror, flip; 270 = rotate, mirror, flip.
ImgResult Rotate(PageBitmap* page, uint32_t degrees) {
  ImgResult r = IMG_OK;
  // 90 takes only this step, 180 only the next two, and 270 all three. Each step runs only if r is
  // still IMG_OK, so the first failure is the one returned.
  if (degrees != 180) r = ImgRotate90(page);
  if (r == IMG_OK && degrees != 90) r = ImgMirror(page);
  if (r == IMG_OK && degrees != 90) r = ImgFlipVertical(page);
  return r;
}

using Simple = ImgResult (*)(PageBitmap*);
struct SimpleOption {
  const char* name;
  Simple op;
};
const SimpleOption kSimple[] = {
    {"--flip", ImgFlipVertical},
    {"--mirror", ImgMirror},
    {"--invert", ImgInvert},
    {"--double", ImgScaleDouble},
    {"--gray", ImgToGray},
    {"--brighten", [](PageBitmap* p) { return ImgBrightness(p, 0); }},
    {"--darken", [](PageBitmap* p) { return ImgBrightness(p, 1); }},
    // A page already as wide as a fax line is left as it is.
    {"--fax", [](PageBitmap* p) { return p->Width == 1728 ? IMG_OK : ImgScaleToFax(p); }},
};

struct Method {
  const char* name;
  uint32_t code;
};
const Method kMethods[] = {{"best", 0}, {"dither", 1}, {"diffusion", 2}};

bool ParseColors(const std::string& text, uint32_t& request) {
  // Without a colon the whole text is the depth and the method stays "best".
  std::string bitsText = text, methodText = "best";
  if (size_t colon = text.find(':'); colon != std::string::npos) {
    bitsText = text.substr(0, colon);
    methodText = text.substr(colon + 1);
  }
  uint32_t bits;
  if (!ParseNumber(bitsText, bits) || (bits != 1 && bits != 4 && bits != 8 && bits != 24)) return false;
  for (const Method& m : kMethods) {
    if (methodText == m.name) {
      // Depth goes above the low byte and the method code into it: "8:dither" gives 8 << 8 | 1 =
      // 2049. Shifting right by 8 recovers the depth.
      request = bits << 8 | m.code;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseOperation(const std::vector<std::string>& args, size_t& i, std::vector<Operation>& ops, std::string& error) {
  const std::string& opt = args[i];
  for (const SimpleOption& s : kSimple) {
    if (opt == s.name) {
      ops.push_back(s.op);
      return true;
    }
  }
  // False leaves i untouched, so the caller can try the word as something else.
  if (opt != "--rotate" && opt != "--resize" && opt != "--crop" && opt != "--colors") return false;
  if (i + 1 >= args.size()) {
    error = opt + " needs a value";
    return true;
  }
  const std::string& value = args[++i];
  std::vector<uint32_t> n;
  if (opt == "--rotate") {
    uint32_t degrees;
    if (!ParseNumber(value, degrees) || (degrees != 90 && degrees != 180 && degrees != 270)) {
      error = "--rotate takes 90, 180 or 270";
      return true;
    }
    ops.push_back([degrees](PageBitmap* p) { return Rotate(p, degrees); });
  } else if (opt == "--resize") {
    if (!ParseNumbers(value, 'x', 2, n) || n[0] < 1 || n[0] > 32767 || n[1] < 1 || n[1] > 32767) {
      error = "--resize takes WxH, each 1 to 32767";
      return true;
    }
    ops.push_back([w = n[0], h = n[1]](PageBitmap* p) { return ImgResize(p, w, h); });
  } else if (opt == "--crop") {
    // The limits on X and Y let them fit the signed fields of the view record. W and H are bounded
    // later, against the page itself.
    if (!ParseNumbers(value, ',', 4, n) || n[2] == 0 || n[3] == 0 || n[0] > 0x7FFFFFFF || n[1] > 0x7FFFFFFF) {
      error = "--crop takes X,Y,W,H with W and H at least 1";
      return true;
    }
    ops.push_back([x = n[0], y = n[1], w = n[2], h = n[3]](PageBitmap* p) {
      // The sums are made in 64 bits because 32 would wrap: X 100 with W 4294967295 would come to
      // 99 and pass.
      if (uint64_t{x} + w > p->Width || uint64_t{y} + h > p->Height)
        return Refuse("Selection rectangle outside of page bounds.");
      // The rectangle is given as a view at 256, that is 100%, so its size is in page pixels; it
      // needs no destination bits.
      ViewRecord rect{int32_t(x), int32_t(y), 256, nullptr, w, h, 0};
      return ImgCrop(p, &rect);
    });
  } else {
    uint32_t request;
    if (!ParseColors(value, request)) {
      error = "--colors takes BITS[:best|dither|diffusion] with BITS 1, 4, 8 or 24";
      return true;
    }
    ops.push_back([request](PageBitmap* p) {
      // Compared when the operation runs, so after "--colors 8" a second "--colors 8" is refused
      // even if the file held 24 bits.
      if (p->BitsPerPixel == request >> 8)
        return Refuse("--colors: the page already has " + std::to_string(request >> 8) + " bits per pixel");
      return ImgModifyColors(p, request);
    });
  }
  return true;
}

const char* OperationUsage() {
  return "OPERATION, applied in the order given before saving:\n"
         "  --rotate 90|180|270  --flip  --mirror  --invert\n"
         "  --fax (scale to the 1728-pixel fax width)  --double  --resize WxH  --crop X,Y,W,H\n"
         "  --gray  --brighten  --darken  --colors BITS[:best|dither|diffusion] (BITS 1, 4, 8 or 24)\n";
}

}  // namespace kvconv
