// Runs a fuzz target once over each file named on the command line (or every
// file of each directory named), for builds without libFuzzer. With
// KORVEL_REPLAY_SLOW_MS set, inputs that take at least that many milliseconds
// or raise the peak memory past 256 MB are listed (slow-input hunting).
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

static void RunFile(const std::filesystem::path& p, long slowMs) {
  std::ifstream in(p, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const long peakBefore = PeakKb();
  const auto start = std::chrono::steady_clock::now();
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  if (slowMs < 0) return;
  const long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const long peak = PeakKb();
  if (ms >= slowMs || (peak > peakBefore && peak > 256 * 1024))
    std::printf("slow: %s %zu bytes %ld ms peak %ld MB\n", p.c_str(), bytes.size(), ms, peak / 1024);
}

int main(int argc, char** argv) {
  const char* slow = std::getenv("KORVEL_REPLAY_SLOW_MS");
  const long slowMs = slow ? std::atol(slow) : -1;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(p))
        if (e.is_regular_file()) RunFile(e.path(), slowMs), ++files;
    } else {
      RunFile(p, slowMs), ++files;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return 0;
}
