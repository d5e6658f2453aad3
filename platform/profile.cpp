// The profile file and the program directory.
#include "profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

namespace pf {

// Holds a file of named byte values in memory from OpenProfile to CloseProfile. OpenProfile parses
// the text into `apps`; reads and writes then go through Find on that copy, and CloseProfile
// writes everything back if `changed` is set and frees it. Lines that do not parse are not kept,
// so a rewrite leaves them out. ProgramDirectory and ProfilePathFor work apart from this and only
// build paths.
struct Profile {
  std::string path;
  // application -> key -> bytes, kept in the order first seen
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::vector<uint8_t>>>>> apps;
  bool changed = false;

  // The pointer leads into the vectors, so it holds only until another entry is created. With
  // `create`, a missing application or key is appended with an empty value.
  std::vector<uint8_t>* Find(const std::string& app, const std::string& key, bool create) {
    for (auto& [name, keys] : apps) {
      if (name != app) continue;
      for (auto& [k, v] : keys)
        if (k == key) return &v;
      if (!create) return nullptr;
      keys.push_back({key, {}});
      return &keys.back().second;
    }
    if (!create) return nullptr;
    apps.push_back({app, {{key, {}}}});
    return &apps.back().second.back().second;
  }
};

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A line "key=HEX"; false for anything else (such lines are skipped).
bool ParseValue(const std::string& line, std::string* key, std::vector<uint8_t>* bytes) {
  // Hex digits hold no '=', so the last one is the separator and a key may contain others:
  // "a=b=0F" is key "a=b" with the byte 15.
  size_t eq = line.rfind('=');
  if (eq == std::string::npos || eq == 0) return false;
  std::string hex = line.substr(eq + 1);
  // Two digits make a byte, so an odd count is refused; no digits at all is a valid empty value.
  if (hex.size() % 2) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  *key = line.substr(0, eq);
  return true;
}

}  // namespace

Profile* OpenProfile(const std::string& path) {
  auto* p = new Profile;
  p->path = path;
  std::ifstream in(path);
  std::string line, app;
  while (std::getline(in, line)) {
    // Accepts files with CR LF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      app = line.substr(1, line.size() - 2);
      continue;
    }
    std::string key;
    std::vector<uint8_t> bytes;
    // Lines before the first section are skipped, and a repeated key takes its last value.
    // `changed` stays false, so merely reading never rewrites the file.
    if (!app.empty() && ParseValue(line, &key, &bytes)) *p->Find(app, key, true) = bytes;
  }
  return p;
}

long ReadProfileData(Profile* profile, const std::string& app, const std::string& key, void* buffer, size_t size) {
  const std::vector<uint8_t>* v = profile->Find(app, key, false);
  if (!v) return -1;
  if (!v->empty()) std::memcpy(buffer, v->data(), std::min(size, v->size()));
  // Returns the full size even when less was copied: a 10-byte value read into 4 bytes returns 10,
  // which tells the caller it was cut.
  return static_cast<long>(v->size());
}

void WriteProfileData(Profile* profile, const std::string& app, const std::string& key, const void* data, size_t size) {
  const auto* b = static_cast<const uint8_t*>(data);
  *profile->Find(app, key, true) = std::vector<uint8_t>(b, b + size);
  profile->changed = true;
}

void CloseProfile(Profile* profile) {
  if (profile->changed) {
    // Placed beside the real file, so the rename stays within one directory.
    std::string tmp = profile->path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    bool ok = f != nullptr;
    if (f) {
      static const char* hex = "0123456789ABCDEF";
      for (auto& [app, keys] : profile->apps) {
        ok &= std::fprintf(f, "[%s]\n", app.c_str()) > 0;
        for (auto& [key, bytes] : keys) {
          std::string line = key + "=";
          for (uint8_t b : bytes) {
            line += hex[b >> 4];
            line += hex[b & 15];
          }
          line += "\n";
          ok &= std::fputs(line.c_str(), f) >= 0;
        }
      }
      // The data must reach the disk before the rename, or a crash could leave the real name on an
      // incomplete file.
      ok &= std::fflush(f) == 0 && fsync(fileno(f)) == 0;
      // Closed even after an earlier error, since `&=` still evaluates its right side.
      ok &= std::fclose(f) == 0;
    }
    if (ok) ok = std::rename(tmp.c_str(), profile->path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
  }
  delete profile;
}

std::string ProgramDirectory() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  std::string dir = exe.parent_path().string();
  return dir.empty() || dir.back() != '/' ? dir + "/" : dir;
}

std::string ProfilePathFor(const std::string& programDir, const std::string& fileName) {
  // `programDir` must end in "/", because the file name is appended as it is.
  struct stat st{};
  if (stat(programDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(programDir.c_str(), W_OK) == 0)
    return programDir + fileName;
  std::string base;
  // A relative XDG_CONFIG_HOME is ignored, as the XDG rules ask.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  } else {
    base = "/tmp";
  }
  std::string dir = base + "/korvel/";
  std::error_code ec;
  // An error here is not reported; the path is returned all the same.
  std::filesystem::create_directories(dir, ec);
  return dir + fileName;
}

}  // namespace pf
