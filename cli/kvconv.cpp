// kvconv: the command-line face of the image library.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "core/filetypes.h"
#include "operations.h"
#include "render.h"

namespace kvconv {

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  kvconv info [--json] [--page N] [--photocd WORD] FILE\n"
               "  kvconv convert --to TYPE [--page N] [--photocd WORD] [OPERATION...] IN OUT\n"
               "  kvconv render [--page N] --zoom Z --scroll X,Y --size WxH --contrast 0..4 IN OUT.bmp\n"
               "  kvconv types\n"
               "TYPE is a file type number (0-19) or short name (see kvconv types).\n"
               "info reads the page's headers, not its pixels: a page whose pixel data\n"
               "is broken may be described all the same, though it does not convert.\n"
               "%s%s",
               OperationUsage(), RenderUsage());
}

// An empty message prints the usage text alone: either there is no particular fault to name, or
// the reason is already on stderr, as after a refused operation. The status is returned so that a
// caller can report and leave in one statement.
int UsageError(const std::string& message) {
  if (!message.empty()) std::fprintf(stderr, "kvconv: %s\n", message.c_str());
  Usage();
  return kExitUsage;
}

// Turns a depth mask into its column text by testing one bit per known depth, in rising order. A
// mask with the bits for 1 and 8 gives "1,8"; one with none of the four gives "-", so the column
// is never blank.
std::string DepthList(uint32_t mask) {
  std::string s;
  for (uint32_t bpp : {1u, 4u, 8u, 24u}) {
    if (!(mask & DepthBit(bpp))) continue;
    if (!s.empty()) s += ",";
    s += std::to_string(bpp);
  }
  return s.empty() ? "-" : s;
}

int Types() {
  std::printf("%-4s %-20s %-13s %-5s %s\n", "num", "name", "short", "rw", "depths");
  for (int i = 0; i < kFileTypeCount; ++i) {
    const FileTypeEntry& t = kFileTypes[i];
    std::printf("%-4d %-20s %-13s %-5s %s\n", i, t.name, t.shortName, t.depthMask ? "rw" : "r",
                DepthList(t.depthMask).c_str());
  }
  return kExitOk;
}

// Puts a backslash before quotes and backslashes and passes other bytes through unchanged, so the
// string must hold no control characters if the result is to be valid JSON.
std::string JsonString(const char* s) {
  std::string r = "\"";
  for (; *s; ++s) {
    if (*s == '"' || *s == '\\') r += '\\';
    r += *s;
  }
  return r + "\"";
}

// Common options: --page N and --photocd WORD.
struct Common {
  int page = 1;
  uint32_t photoCd = kDefaultPhotoCdOptions;
};

// Returns 1 when args[i] was a common option (consumed), 0 when not, -1 on error.
int ParseCommon(const std::vector<std::string>& args, size_t& i, Common& c, std::string& error) {
  // The reference stays on the option name after i moves to the value below, so the messages and
  // the test for "--page" still see the option.
  const std::string& a = args[i];
  if (a != "--page" && a != "--photocd") return 0;
  if (i + 1 >= args.size()) {
    error = a + " needs a value";
    return -1;
  }
  uint32_t v;
  // Leaves i on the value; the caller's own loop increment then steps past it.
  if (!ParseNumber(args[++i], v)) {
    error = "bad value for " + a + ": " + args[i];
    return -1;
  }
  if (a == "--page") {
    // Pages count from 1, and the upper bound keeps the cast to int from going negative.
    if (v < 1 || v > 0x7FFFFFFF) {
      error = "bad page number: " + args[i];
      return -1;
    }
    c.page = static_cast<int>(v);
  } else {
    c.photoCd = v;
  }
  return 1;
}

int Info(const std::vector<std::string>& args) {
  bool json = false;
  Common common;
  std::string file;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    int r = ParseCommon(args, i, common, error);
    if (r < 0) return UsageError(error);
    if (r > 0) continue;
    // This test and the next run only for words ParseCommon did not take. A lone "-" is not an
    // option here but counts as a file name.
    if (args[i] == "--json") {
      json = true;
    } else if (!args[i].empty() && args[i][0] == '-' && args[i] != "-") {
      return UsageError("unknown option " + args[i]);
    } else if (file.empty()) {
      file = args[i];
    } else {
      return UsageError("info takes one file");
    }
  }
  if (file.empty()) return UsageError("info needs a file");
  LoadedPage lp;
  int exitCode;
  // exitCode is set only on failure, so it must not be read after a true result.
  if (!DescribeForCommand(file, common.page, common.photoCd, lp, exitCode)) return exitCode;
  const FileInfo& f = lp.info;
  const PageBitmap& p = lp.page;
  const char* name = kFileTypes[f.FileType].name;
  if (json) {
    std::printf(
        "{\"file_type\": %d, \"type_name\": %s, \"pages\": %d, \"file_size\": %u, \"page\": %d, \"width\": %u, "
        "\"height\": %u, \"bits_per_pixel\": %u, \"x_resolution\": %u, \"y_resolution\": %u}\n",
        f.FileType, JsonString(name).c_str(), f.PageCount, f.FileSize, f.CurrentPage, p.Width, p.Height,
        p.BitsPerPixel, p.XResolution, p.YResolution);
  } else {
    std::printf("file type:  %d (%s)\npages:      %d\nfile size:  %u\npage:       %d\nsize:       %u x %u\n"
                "depth:      %u bits per pixel\nresolution: %u x %u dpi\n",
                f.FileType, name, f.PageCount, f.FileSize, f.CurrentPage, p.Width, p.Height, p.BitsPerPixel,
                p.XResolution, p.YResolution);
  }
  return kExitOk;
}

// The whole command line is parsed before any file is opened, so a mistake in a late argument
// costs no work. Operations are only collected in the loop; they run after the load, in the order
// given.
int Convert(const std::vector<std::string>& args) {
  Common common;
  // -1 stands for "no --to seen yet"; 0 is a real type number.
  int32_t type = -1;
  std::vector<std::string> files;
  std::vector<Operation> ops;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string error;
    int r = ParseCommon(args, i, common, error);
    if (r < 0) return UsageError(error);
    if (r > 0) continue;
    // True means only that the word was an operation option. A malformed value also returns true,
    // so error has to be checked before going on.
    if (ParseOperation(args, i, ops, error)) {
      if (!error.empty()) return UsageError(error);
      continue;
    }
    if (args[i] == "--to") {
      if (i + 1 >= args.size()) return UsageError("--to needs a type");
      type = FileTypeFromName(args[++i].c_str());
      if (type < 0 || type >= kSaveTypeCount) return UsageError("not a writable file type: " + args[i]);
    } else if (!args[i].empty() && args[i][0] == '-' && args[i] != "-") {
      return UsageError("unknown option " + args[i]);
    } else {
      files.push_back(args[i]);
    }
  }
  if (type < 0) return UsageError("convert needs --to TYPE");
  if (files.size() != 2) return UsageError("convert needs an input and an output file");
  LoadedPage lp;
  int exitCode;
  if (!LoadForCommand(files[0], common.page, common.photoCd, lp, exitCode)) return exitCode;
  for (const Operation& op : ops) {
    ImgResult r = op(&lp.page);
    // The operation has printed its own reason, so the empty message adds just the usage text.
    if (r == kOperationRefused) return UsageError("");
    // Leaving here skips the remaining operations and the save; lp's destructor releases the page.
    if (r != IMG_OK) return LibraryError(files[0], r);
  }
  // Depth and width are checked after the operations because these may change both: a 24-bit page
  // can suit a 1-bit type once --colors 1 has run.
  if (!SaveDepthAllowed(type, lp.page.BitsPerPixel))
    return LibraryError(files[1], "This file type does not support the bits per pixel of the current page, try modifying the image.");
  if (IsFaxType(type) && lp.page.Width != kFaxWidth)
    return LibraryError(files[1], "This file type only supports documents which are 1728 pixels wide.");
  ImgResult r = ImgSavePage(files[1].c_str(), &lp.page, type);
  if (r != IMG_OK) return LibraryError(files[1], r);
  return kExitOk;
}

}  // namespace

int LibraryError(const std::string& file, const std::string& message) {
  std::fprintf(stderr, "kvconv: %s: %s\n", file.c_str(), message.c_str());
  return kExitLibrary;
}

int LibraryError(const std::string& file, ImgResult code) { return LibraryError(file, ImgResultText(code)); }

// Base 0 lets strtoul choose the base from the prefix: "16" and "0x10" both give 16, while "010"
// is octal and gives 8. value is written only on success.
bool ParseNumber(const std::string& text, uint32_t& value) {
  // strtoul would accept a sign and wrap a negative number to a large positive one, so a leading
  // sign is refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  // strtoul sets errno on overflow but does not clear it on success; an old value would look like
  // a failure.
  errno = 0;
  unsigned long v = std::strtoul(text.c_str(), &end, 0);
  // A character left at end means trailing text, as in "12abc". The range test matters where
  // unsigned long is wider than 32 bits.
  if (errno || *end || v > 0xFFFFFFFFul) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

// Needs exactly count fields. The last one takes all the remaining text, so with two fields
// "1,2,3" leaves "2,3", which ParseNumber refuses; "1," leaves an empty field, refused as well.
// After a failure out may hold the fields read so far.
bool ParseNumbers(const std::string& text, char sep, size_t count, std::vector<uint32_t>& out) {
  out.clear();
  size_t start = 0;
  for (size_t k = 0; k < count; ++k) {
    size_t end = k + 1 < count ? text.find(sep, start) : text.size();
    if (end == std::string::npos) return false;
    uint32_t v;
    if (!ParseNumber(text.substr(start, end - start), v)) return false;
    out.push_back(v);
    start = end + 1;
  }
  return true;
}

LoadedPage::~LoadedPage() {
  // The page is released only if an entry call succeeded, but the page table on every path, since
  // the query comes before the page is read and may have succeeded alone.
  if (loaded) ImgFreePage(&page);
  ImgFreePageTable(&info);
}

namespace {

using PageEntry = ImgResult (*)(FileInfo*, PageBitmap*);

bool ReadForCommand(PageEntry entry, const std::string& path, int pageNo, uint32_t photoCdOptions, LoadedPage& out,
                    int& exitCode) {
  // Without this check strncpy would cut a long path short and a different file might be opened.
  if (path.size() > kMaxPathLength) {
    exitCode = LibraryError(path, "File name too long.");
    return false;
  }
  std::strncpy(out.info.FileName, path.c_str(), kMaxPathLength);
  ImgResult r = ImgQueryFile(&out.info);
  if (r != IMG_OK) {
    exitCode = LibraryError(path, r);
    return false;
  }
  // Only the upper end is tested; the callers' parsers already refuse numbers below 1. The count
  // is known only after the query, which therefore comes first.
  if (pageNo > out.info.PageCount) {
    exitCode = LibraryError(path, "Page " + std::to_string(pageNo) + " does not exist; the file has " +
                                      std::to_string(out.info.PageCount) + ".");
    return false;
  }
  out.info.CurrentPage = pageNo;
  out.page = PageBitmap{};
  // Width carries the Photo CD option word into the call and the page's real width out of it. It
  // must be set after the record is cleared.
  out.page.Width = photoCdOptions;
  r = entry(&out.info, &out.page);
  if (r != IMG_OK) {
    exitCode = LibraryError(path, r);
    return false;
  }
  // Set for a described page too, so the destructor hands either kind to ImgFreePage.
  out.loaded = true;
  return true;
}

}  // namespace

bool LoadForCommand(const std::string& path, int pageNo, uint32_t photoCdOptions, LoadedPage& out, int& exitCode) {
  return ReadForCommand(ImgLoadPage, path, pageNo, photoCdOptions, out, exitCode);
}

bool DescribeForCommand(const std::string& path, int pageNo, uint32_t photoCdOptions, LoadedPage& out, int& exitCode) {
  return ReadForCommand(ImgDescribePage, path, pageNo, photoCdOptions, out, exitCode);
}

}  // namespace kvconv

int main(int argc, char** argv) {
  using namespace kvconv;
  if (argc < 2) return UsageError("");
  std::string cmd = argv[1];
  // The argc test above keeps argv + 2 within the array; with a command and nothing more the range
  // is empty.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (cmd == "info") return Info(args);
  if (cmd == "convert") return Convert(args);
  if (cmd == "render") return RunRender(args);
  if (cmd == "types") return Types();
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    Usage();
    return kExitOk;
  }
  return UsageError("unknown command " + cmd);
}
