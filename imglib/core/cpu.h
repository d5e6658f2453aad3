// Instruction sets that the faster copies of some loops are built for,
// checked once. Each is reported missing while the tests ask for the
// portable paths, so that one test run checks both.
#pragma once

namespace img {

enum class Cpu {
  kSsse3,      // byte shuffles
  kClmul,      // carry-less multiply (and SSSE3)
  kBmi2,       // shifts by a register without the flags
  kPopcntBmi,  // population count and trailing zeros
};

// True when the processor has `feature` and the portable paths are not
// asked for.
bool UseCpu(Cpu feature);

namespace testing {
// True: every loop with a faster copy takes its portable code even where
// the processor has the copy's instructions.
void UsePortablePaths(bool portable);
}  // namespace testing

}  // namespace img
