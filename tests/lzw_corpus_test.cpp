// The seed corpora of the GIF and LZW fuzz targets replayed through the
// targets built as plain programs (under the sanitizers in that build).
#include <gtest/gtest.h>

#include <string>

#include "testkit.h"

namespace {

TEST(LzwCorpus, SeedsReplayCleanly) {
  std::string bin = KORVEL_KVCONV;
  bin = bin.substr(0, bin.rfind('/')) + "/fuzz/";
  for (const char* target : {"gif", "lzw_gif", "lzw_tiff"}) {
    SCOPED_TRACE(target);
    std::string exe = bin + target + "_fuzz";
    if (!kt::HaveTool(exe)) GTEST_SKIP() << "fuzz targets not built";
    std::string corpus = std::string(KORVEL_SOURCE_DIR) + "/fuzz/corpus/" + target;
    EXPECT_EQ(0, kt::Run(kt::Q(exe) + " " + kt::Q(corpus) + " >/dev/null"));
  }
}

}  // namespace
