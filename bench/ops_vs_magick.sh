#!/bin/sh
# Whole-process comparisons of kvconv's page operations with ImageMagick's
# nearest equivalents, same input and output type (Windows BMP):
#   quarter turn of a 1728 x 2200 fax page     --rotate 90          -rotate 90
#   scale to fax of a 3456 x 4400 page          --fax                -sample 1728x
#   error diffusion of a 4000 x 3000 photo      --colors 1:diffusion -dither FloydSteinberg -monochrome
# Usage: bench/ops_vs_magick.sh [path/to/kvconv]   (default build/kvconv)
set -eu
KVCONV=${1:-build/kvconv}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 - "$dir" "$KVCONV" <<'PY'
import os, subprocess, sys, time
from PIL import Image, ImageDraw
d, kvconv = sys.argv[1], sys.argv[2]

def fax(w, h, path):
    im = Image.new('1', (w, h), 1)
    dr = ImageDraw.Draw(im)
    s = 12345
    for top in range(0, h - 40, 40):
        for left in range(0, w - 24, 24):
            s = (s * 1103515245 + 12345) & 0x7fffffff
            if s % 8 == 0:
                continue
            vx = left + 4 + (s >> 3) % 6
            dr.rectangle([vx, top + 8, vx + 2, top + 32], fill=0)
            hy = top + 10 + (s >> 7) % 18
            dr.rectangle([left + 3, hy, left + 19, hy + 2], fill=0)
    im.save(path)

def photo(w, h, path):
    # Smooth gradients in three channels, built by Pillow to stay quick.
    base = Image.linear_gradient('L').resize((w, h))
    rad = Image.radial_gradient('L').resize((w, h))
    Image.merge('RGB', (base, rad, base.rotate(90))).save(path)

fax(1728, 2200, os.path.join(d, 'fax.bmp'))
fax(3456, 4400, os.path.join(d, 'wide.bmp'))
photo(4000, 3000, os.path.join(d, 'photo.bmp'))

def best(cmd, runs=5):
    t = []
    for _ in range(runs):
        a = time.perf_counter()
        subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        t.append(time.perf_counter() - a)
    return min(t)

cases = [
    ('rotate 90, 1728 x 2200 fax', 'fax.bmp', ['--rotate', '90'], ['-rotate', '90']),
    ('scale to fax, 3456 x 4400', 'wide.bmp', ['--fax'], ['-sample', '1728x']),
    ('diffusion to 1 bit, 4000 x 3000', 'photo.bmp', ['--colors', '1:diffusion'], ['-dither', 'FloydSteinberg', '-monochrome']),
]
print('%-34s %10s %12s %8s' % ('operation', 'kvconv ms', 'magick ms', 'ratio'))
for name, src, ours, theirs in cases:
    i = os.path.join(d, src)
    k = best([kvconv, 'convert', '--to', 'bmp'] + ours + [i, os.path.join(d, 'k.bmp')])
    m = best(['convert', i] + theirs + [os.path.join(d, 'm.bmp')])
    print('%-34s %10.1f %12.1f %7.1fx' % (name, k * 1000, m * 1000, m / k))
PY
