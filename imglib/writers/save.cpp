// The save entry point. The page is written to a temporary file beside the
// target, which replaces the target only once the writer has succeeded, so a
// failed save never destroys an existing file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "../core/filetypes.h"
#include "../core/io.h"
#include "../core/memory.h"
#include "writers.h"

namespace img {

namespace {

using Writer = void (*)(Ctx&);

// Indexed by FileType.
constexpr Writer kWriters[kSaveTypeCount] = {
    SaveBitFax,   SavePcx,     SaveFaxIt,   SaveGif,     SaveIoca,         SavePseg,    SaveOs2Bmp12,
    SaveOs2Bmp20, SavePcx,     SaveQl2,     SaveTarga,   SaveTargaRle,     SaveTiffRaw, SaveTiffMh,
    SaveTiffG3,   SaveTiffG4,  SaveTiffPackBits, SaveTiffLzw, SaveWinBmp, SaveWinFax,
};

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links so that saving through a link replaces the file it
// names and the link stays a link.
std::string ResolveTarget(std::string path) {
  for (int depth = 0; depth < 40; ++depth) {
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n < 0) break;
    std::string target(buf, static_cast<size_t>(n));
    if (target.empty()) break;
    path = target[0] == '/' ? target : DirectoryOf(path) + "/" + target;
  }
  return path;
}

}  // namespace

}  // namespace img

ImgResult ImgSavePage(const char* fileName, PageBitmap* page, int32_t fileType) {
  using namespace img;
  if (!fileName || !page) return IMG_IO_ERROR;
  if (static_cast<uint32_t>(fileType) >= kSaveTypeCount) return IMG_UNKNOWN_FORMAT;
  if (std::strlen(fileName) > kMaxPathLength || !*fileName) return IMG_IO_ERROR;
  // The writers handle exactly the depths of the type table.
  if (!SaveDepthAllowed(fileType, page->BitsPerPixel)) return IMG_UNSUPPORTED_DEPTH;
  if (CheckPageSize(page->Width, page->Height, page->BitsPerPixel) == IMG_BAD_HEADER) return IMG_BAD_HEADER;

  Ctx c;
  c.page = *page;
  c.saveType = fileType;
  try {
    AllocIoBuffer(c);
  } catch (const Failure& f) {
    return f.code;
  }

  std::string target = ResolveTarget(fileName);
  struct stat st;
  bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or pipe is written in place: it cannot be replaced by a rename.
    c.fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (c.fd < 0) return IMG_IO_ERROR;
    try {
      kWriters[fileType](c);
    } catch (const Failure& f) {
      return f.code;
    } catch (const std::bad_alloc&) {
      return IMG_NO_MEMORY;
    }
    return ::close(std::exchange(c.fd, -1)) == 0 ? IMG_OK : IMG_IO_ERROR;
  }
  std::string temp = DirectoryOf(target) + "/.kvsave-XXXXXX";
  std::string tempBuf = temp;
  int fd = mkstemp(tempBuf.data());
  if (fd < 0) return IMG_IO_ERROR;
  temp = tempBuf;
  // The new file gets the old file's permissions, or the usual ones for a new file.
  if (exists) {
    fchmod(fd, st.st_mode & 07777);
  } else {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  c.fd = fd;
  c.writeBehind = exists;
  ImgResult result = IMG_OK;
  try {
    kWriters[fileType](c);
  } catch (const Failure& f) {
    result = f.code;
  } catch (const std::bad_alloc&) {
    result = IMG_NO_MEMORY;
  }
  int closeResult = ::close(c.fd);
  c.fd = -1;
  if (result == IMG_OK && closeResult != 0) result = IMG_IO_ERROR;
  if (result == IMG_OK && std::rename(temp.c_str(), target.c_str()) != 0) result = IMG_IO_ERROR;
  if (result != IMG_OK) unlink(temp.c_str());
  return result;
}
