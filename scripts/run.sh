#!/bin/sh
# Installs what is missing, builds Korvel and opens the viewer on a sample.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVEL_TESTS=OFF >/dev/null
cmake --build build
if [ -x build/app/korvel ] && { [ -n "$DISPLAY" ] || [ -n "$WAYLAND_DISPLAY" ] || [ -n "$QT_QPA_PLATFORM" ]; }; then
  exec build/app/korvel samples/fax-letter.tif
fi
build/kvconv info samples/fax-letter.tif
build/kvconv convert --to bmp samples/fax-letter.tif build/fax-letter.bmp
echo "Converted samples/fax-letter.tif to build/fax-letter.bmp"
