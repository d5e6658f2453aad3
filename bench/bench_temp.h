// The one temporary directory of a benchmark process. It goes away when the
// process exits: benchmarks run again and again, and their inputs are large.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class ProcessTempDir {
 public:
  explicit ProcessTempDir(const std::string& prefix) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(name.data())) std::abort();
    path_ = name;
  }
  ~ProcessTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ProcessTempDir(const ProcessTempDir&) = delete;
  ProcessTempDir& operator=(const ProcessTempDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// Created on first use, named by the first caller's prefix.
inline const std::string& TempDirNamed(const std::string& prefix) {
  static const ProcessTempDir dir(prefix);
  return dir.Path();
}

}  // namespace bench
