#!/bin/sh
# Installs what is missing, then builds and runs every test: the release
# build, the sanitizer build (ASan + UBSan), and a short fuzzing run.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh test
JOBS=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=halt_on_error=1:allocator_may_return_null=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$JOBS"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$JOBS"

# libFuzzer: each target over its seeds, then a short bounded run with a fixed
# seed. A crash, hang or memory blow-up fails the run; the input is kept in
# build-fuzz/findings for a regression seed.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_FUZZ=ON -DKORVEL_TESTS=OFF \
  -DKORVEL_APP=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz
mkdir -p build-fuzz/findings
for target in build-fuzz/fuzz/*_fuzz; do
  name=$(basename "$target" _fuzz)
  corpus=$(mktemp -d)
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  log=build-fuzz/findings/$name.log
  status=0
  "$target" -seed=1 -max_total_time="${KORVEL_FUZZ_SECONDS:-20}" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix=build-fuzz/findings/$name- "$corpus" >"$log" 2>&1 || status=$?
  rm -rf "$corpus"
  tail -n 1 "$log"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
    echo "fuzz target $name failed"
    exit 1
  fi
done
echo "all test stages passed"
