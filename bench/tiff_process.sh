#!/bin/sh
# Whole-process comparison with tiffcp on a fine fax page (1728 x 2200):
#   kvconv convert --to 15 (G4) of an uncompressed TIFF  vs  tiffcp -c g4
#   kvconv convert --to 12 (none) of a G4 TIFF           vs  tiffcp -c none
# Usage: bench/tiff_process.sh [build dir] [runs]
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
RUNS=${2:-200}
KV="$BUILD/kvconv"
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
tiffcp -c none samples/fax-letter.tif "$TMP/raw.tif"
tiffcp -c g4 samples/fax-letter.tif "$TMP/g4.tif"

# Wall time of RUNS runs of a command, in milliseconds per run.
time_runs() {
  start=$(date +%s%N)
  i=0
  while [ $i -lt "$RUNS" ]; do
    "$@" >/dev/null 2>&1
    i=$((i + 1))
  done
  end=$(date +%s%N)
  echo $(((end - start) / RUNS / 1000))
}

kv_g4=$(time_runs "$KV" convert --to 15 "$TMP/raw.tif" "$TMP/kv-g4.tif")
lt_g4=$(time_runs tiffcp -c g4 "$TMP/raw.tif" "$TMP/lt-g4.tif")
kv_none=$(time_runs "$KV" convert --to 12 "$TMP/g4.tif" "$TMP/kv-none.tif")
lt_none=$(time_runs tiffcp -c none "$TMP/g4.tif" "$TMP/lt-none.tif")
echo "uncompressed -> G4:  kvconv ${kv_g4} us  tiffcp ${lt_g4} us"
echo "G4 -> uncompressed:  kvconv ${kv_none} us  tiffcp ${lt_none} us"
