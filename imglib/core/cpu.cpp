/*
 * Combines a feature table, filled on the first query, with a switch read on every query, so a
 * change of the switch takes effect at the next call.
 */
#include "cpu.h"

#include <atomic>

namespace img {

namespace {

std::atomic<bool> g_portable{false};

struct CpuFeatures {
  bool has[4] = {};
};

CpuFeatures Detect() {
  // Stays all false on other compilers or processors, which leaves callers their portable code.
  CpuFeatures f;
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  const bool ssse3 = __builtin_cpu_supports("ssse3");
  f.has[static_cast<int>(Cpu::kSsse3)] = ssse3;
  f.has[static_cast<int>(Cpu::kClmul)] = ssse3 && __builtin_cpu_supports("pclmul");
  f.has[static_cast<int>(Cpu::kBmi2)] = __builtin_cpu_supports("bmi2");
  f.has[static_cast<int>(Cpu::kPopcntBmi)] = __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
#endif
  return f;
}

}  // namespace

bool UseCpu(Cpu feature) {
  // Initialised exactly once, even when several threads ask first together.
  static const CpuFeatures features = Detect();
  return features.has[static_cast<int>(feature)] && !g_portable.load(std::memory_order_relaxed);
}

namespace testing {
// Relaxed order is enough because the flag publishes no other data.
void UsePortablePaths(bool portable) { g_portable.store(portable, std::memory_order_relaxed); }
}  // namespace testing

}  // namespace img
