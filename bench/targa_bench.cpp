// A 4000 x 3000 24-bit run-length Targa: decoding (to an uncompressed BMP)
// and encoding (from one), kvconv against ImageMagick's convert as whole
// processes side by side, and the library's load and save alone.
#include "pcx_targa_support.h"

namespace {

const bench::Files& Inputs() {
  static const bench::Files f = bench::MakeFiles(FT_TARGA_RLE, "tga");
  return f;
}

void DecodeKvconv(benchmark::State& s) {
  bench::RunProcess(s, bench::Kvconv() + " convert --to bmp " + Inputs().coded + " " + Inputs().dir + "/k.bmp");
}
void DecodeMagick(benchmark::State& s) {
  bench::RunProcess(s, "convert " + Inputs().coded + " BMP3:" + Inputs().dir + "/m.bmp");
}
void EncodeKvconv(benchmark::State& s) {
  bench::RunProcess(s, bench::Kvconv() + " convert --to tgarle " + Inputs().bmp + " " + Inputs().dir + "/k.tga");
}
void EncodeMagick(benchmark::State& s) {
  bench::RunProcess(s, "convert " + Inputs().bmp + " -compress RLE " + Inputs().dir + "/m.tga");
}
void LoadTargaRle(benchmark::State& s) { bench::LoadFile(s, Inputs().coded); }
void SaveTargaRle(benchmark::State& s) { bench::SaveFile(s, Inputs().bmp, Inputs().dir + "/s.tga", FT_TARGA_RLE); }

}  // namespace

BENCHMARK(DecodeKvconv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(DecodeMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EncodeKvconv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EncodeMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LoadTargaRle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SaveTargaRle)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveFiles(Inputs());
  return 0;
}
