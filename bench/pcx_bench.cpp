// A 4000 x 3000 24-bit PCX: decoding (PCX to uncompressed BMP) and encoding
// (BMP to PCX), kvconv against ImageMagick's convert as whole processes side
// by side, and the library's load and save alone.
#include "pcx_targa_support.h"

int main(int argc, char** argv) {
  static constexpr bench::Format kPcx{FT_PCX, "pcx", "pcx", "", "LoadPcx", "SavePcx"};
  return bench::RunFormatBenchmarks(argc, argv, kPcx);
}
