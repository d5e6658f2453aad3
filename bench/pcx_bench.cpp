// A 4000 x 3000 24-bit PCX: decoding (PCX to uncompressed BMP) and encoding
// (BMP to PCX), kvconv against ImageMagick's convert as whole processes side
// by side, and the library's load and save alone.
#include "pcx_targa_support.h"

namespace {

const bench::Files& Inputs() {
  static const bench::Files f = bench::MakeFiles(FT_PCX, "pcx");
  return f;
}

void DecodeKvconv(benchmark::State& s) {
  bench::RunProcess(s, bench::Kvconv() + " convert --to bmp " + Inputs().coded + " " + Inputs().dir + "/k.bmp");
}
void DecodeMagick(benchmark::State& s) {
  bench::RunProcess(s, "convert " + Inputs().coded + " BMP3:" + Inputs().dir + "/m.bmp");
}
void EncodeKvconv(benchmark::State& s) {
  bench::RunProcess(s, bench::Kvconv() + " convert --to pcx " + Inputs().bmp + " " + Inputs().dir + "/k.pcx");
}
void EncodeMagick(benchmark::State& s) {
  bench::RunProcess(s, "convert " + Inputs().bmp + " " + Inputs().dir + "/m.pcx");
}
void LoadPcx(benchmark::State& s) { bench::LoadFile(s, Inputs().coded); }
void SavePcx(benchmark::State& s) { bench::SaveFile(s, Inputs().bmp, Inputs().dir + "/s.pcx", FT_PCX); }

}  // namespace

BENCHMARK(DecodeKvconv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(DecodeMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EncodeKvconv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(EncodeMagick)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LoadPcx)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SavePcx)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveFiles(Inputs());
  return 0;
}
