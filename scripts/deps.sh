#!/bin/sh
# Installs the Debian packages Korvel needs: `deps.sh build` for building and
# running, `deps.sh test` adds the test oracles and the sanitizer toolchain.
set -e
BUILD="cmake ninja-build g++ pkg-config qt6-base-dev libgl-dev libsane-dev libcups2-dev"
TEST="googletest libgtest-dev libbenchmark-dev clang libclang-rt-14-dev libtiff-tools libtiff-dev netpbm imagemagick python3-pil giflib-tools libgif-dev gifsicle graphicsmagick ffmpeg xvfb xauth"
want="$BUILD"
[ "${1:-build}" = test ] && want="$BUILD $TEST"
missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
echo "Installing:$missing"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
