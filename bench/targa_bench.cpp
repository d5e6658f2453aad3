// A 4000 x 3000 24-bit run-length Targa: decoding (to an uncompressed BMP)
// and encoding (from one), kvconv against ImageMagick's convert as whole
// processes side by side, and the library's load and save alone.
#include "pcx_targa_support.h"

int main(int argc, char** argv) {
  static constexpr bench::Format kTargaRle{FT_TARGA_RLE, "tga", "tgarle", "-compress RLE ", "LoadTargaRle",
                                           "SaveTargaRle"};
  return bench::RunFormatBenchmarks(argc, argv, kTargaRle);
}
