// Shared pieces of the kvconv commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/imglib.h"

namespace kvconv {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitLibrary = 2;

// The option word of a Photo CD load when none is given (resolution and
// colour option of the Photo CD Options dialog's default).
constexpr uint32_t kDefaultPhotoCdOptions = 18;

// Prints "kvconv: FILE: message" and returns kExitLibrary.
int LibraryError(const std::string& file, ImgResult code);
int LibraryError(const std::string& file, const std::string& message);
// Parses a decimal or 0x-hex number; false when malformed.
bool ParseNumber(const std::string& text, uint32_t& value);
// Splits "a<sep>b<sep>..." into exactly `count` numbers; false when malformed.
bool ParseNumbers(const std::string& text, char sep, size_t count, std::vector<uint32_t>& out);

// Queries the file and loads one page. On failure prints the error and
// returns false with `exitCode` set.
struct LoadedPage {
  FileInfo info{};
  PageBitmap page{};
  bool loaded = false;
  ~LoadedPage();
};
bool LoadForCommand(const std::string& path, int pageNo, uint32_t photoCdOptions, LoadedPage& out, int& exitCode);
// The same for the page's size, depth and resolution only (no pixels held).
bool DescribeForCommand(const std::string& path, int pageNo, uint32_t photoCdOptions, LoadedPage& out, int& exitCode);

}  // namespace kvconv
