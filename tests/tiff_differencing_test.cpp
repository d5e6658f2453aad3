// Differencing undone for rows of 8-bit samples against a sample-by-sample
// sum: every pixel size the reader meets, with and without the red and blue
// exchange, into another row and in place, at widths around the 16-byte
// blocks of the processor's path, on both paths.
#include <gtest/gtest.h>

#include <vector>

#include "core/cpu.h"
#include "readers/tiff_differencing.h"
#include "testkit.h"

namespace {

std::vector<uint8_t> Expected(const std::vector<uint8_t>& in, uint32_t step, bool swap) {
  std::vector<uint8_t> out = in;
  for (size_t i = step; i < out.size(); ++i) out[i] = static_cast<uint8_t>(out[i] + out[i - step]);
  if (swap)
    for (size_t i = 0; i + 3 <= out.size(); i += 3) std::swap(out[i], out[i + 2]);
  return out;
}

TEST(UndoDifferencing8, SumsEverySampleAsTheFileOrdersThem) {
  struct Case {
    uint32_t step;
    bool swap;
  };
  const Case cases[] = {{1, false}, {2, false}, {3, false}, {3, true}, {4, false}, {5, false}};
  kt::Lcg rng(11);
  struct Restore {
    ~Restore() { img::testing::UsePortablePaths(false); }
  } restore;
  for (bool portable : {false, true}) {
    img::testing::UsePortablePaths(portable);
    for (const Case& c : cases) {
      for (uint32_t pixels : {0u, 1u, 4u, 5u, 6u, 10u, 11u, 16u, 17u, 33u, 100u, 3001u}) {
        SCOPED_TRACE(::testing::Message() << (portable ? "portable" : "processor's") << " path, step " << c.step
                                          << (c.swap ? " swapped" : "") << ", " << pixels << " pixels");
        std::vector<uint8_t> in(size_t{pixels} * c.step);
        for (uint8_t& v : in) v = static_cast<uint8_t>(rng.Next() >> 24);
        const std::vector<uint8_t> want = Expected(in, c.step, c.swap);
        // A guard byte after the row: nothing past it is written.
        std::vector<uint8_t> out(in.size() + 1, 0xA5);
        img::UndoDifferencing8(in.data(), out.data(), in.size(), c.step, c.swap);
        EXPECT_EQ(out.back(), 0xA5);
        out.pop_back();
        EXPECT_EQ(out, want) << "into another row";
        std::vector<uint8_t> same = in;
        img::UndoDifferencing8(same.data(), same.data(), same.size(), c.step, c.swap);
        EXPECT_EQ(same, want) << "in place";
      }
    }
  }
}

}  // namespace
