#!/bin/bash
# Two kvconv builds must write the same bytes: every input of process.sh (and
# what the old build writes of the photo and fax inputs) converted to every
# writable type, pages 1 and 10, by both; exit codes, messages, `info` and
# output files compared. Run process.sh once first to make the inputs.
# Usage: bench/process_diff.sh OLD_KVCONV NEW_KVCONV
set -u
OLD=$(realpath "$1")
NEW=$(realpath "$2")
DATA=${PROCESS_DATA:-/tmp/korvel-process-data}
W=$(mktemp -d)
trap 'rm -rf "$W"' EXIT
[ -d "$DATA" ] || { echo "no inputs in $DATA: run bench/process.sh first" >&2; exit 2; }
TYPES="bitfax dcx faxit gif ioca pseg os2bmp12 os2bmp20 pcx ql2 tga tgarle tiff tiffmh tiffg3 tiffg4
       tiffpackbits tifflzw bmp winfax"

# Korvel's own files as inputs too.
mkdir -p "$W/in"
for f in "$DATA"/photo24.bmp "$DATA"/photo8.bmp "$DATA"/fax1-g4.tif; do
  for t in tiff tifflzw os2bmp12 pcx tga tgarle gif; do
    "$OLD" convert --to $t "$f" "$W/in/$(basename "$f" | tr . -)-$t" >/dev/null 2>&1
  done
done

runs=0
differ=0
for f in "$DATA"/*.* "$W"/in/*; do
  "$OLD" info "$f" >"$W/i1" 2>&1
  r1=$?
  "$NEW" info "$f" >"$W/i2" 2>&1
  r2=$?
  if [ $r1 != $r2 ] || ! cmp -s "$W/i1" "$W/i2"; then
    echo "differ: info $f"
    differ=$((differ + 1))
  fi
  for t in $TYPES; do
    for page in 1 10; do
      # Both write the same name, so that messages naming it compare equal.
      rm -f "$W/out" "$W/o1"
      "$OLD" convert --page $page --to $t "$f" "$W/out" >"$W/e1" 2>&1
      r1=$?
      [ -f "$W/out" ] && mv "$W/out" "$W/o1"
      "$NEW" convert --page $page --to $t "$f" "$W/out" >"$W/e2" 2>&1
      r2=$?
      runs=$((runs + 1))
      if [ $r1 != $r2 ] || ! cmp -s "$W/e1" "$W/e2" || { [ $r1 = 0 ] && ! cmp -s "$W/o1" "$W/out"; }; then
        echo "differ: $f --to $t --page $page (exit $r1 / $r2)"
        differ=$((differ + 1))
      fi
    done
  done
done
echo "$runs conversions, $differ differ"
[ $differ = 0 ]
