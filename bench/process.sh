#!/bin/bash
# Whole-process conversions, kvconv side by side with the peers' own tools
# doing the same job on the same file. Each run times kvconv and then the
# peer, so both see the same machine load; medians (and means) of RUNS runs.
#
# Usage: bench/process.sh [kvconv] [runs] [case filter (grep -E)]
#   PROCESS_DATA=dir  where the input files are made once and kept
#                     (default /tmp/korvel-process-data)
# Needs tiffcp/tiffinfo, ImageMagick, netpbm, giflib-tools and Pillow for
# /usr/bin/python3 (scripts/deps.sh test).
set -e
cd "$(dirname "$0")/.."
KV=$(realpath "${1:-build/kvconv}")
RUNS=${2:-9}
FILTER=${3:-.}
DATA=${PROCESS_DATA:-/tmp/korvel-process-data}
IM=/usr/bin/convert
PY=/usr/bin/python3
OUT=$(mktemp -d)
trap 'rm -rf "$OUT"' EXIT

# The inputs, all written by peers: a fine fax page as one page and as ten,
# in each TIFF compression, as 2-D G3 and MH and as 1-bit PCX; a 4000 x 3000
# photo-like picture (gradients with noise) at 24 bits and reduced to a
# 256-colour palette, as TIFF (strips and tiles), GIF (interlaced or not),
# BMP (also RLE8), PCX and Targa (also run-length at 8, 16, 24 and 32 bits);
# the picture as 16-bit grey, as 4-bit and 1-bit palette TIFF and dithered
# to 1 bit (uncompressed and G4); a 16-colour RLE4 BMP (no peer writes
# those, so a few lines of Python below do); a GIF of 100 frames, of which
# the first is converted.
make_data() {
  mkdir -p "$DATA"
  local s=samples/fax-letter.tif c
  for c in g4 g3 none lzw packbits; do
    tiffcp -c $c $s "$DATA/fax1-$c.tif"
    tiffcp -c $c $s $s $s $s $s $s $s $s $s $s "$DATA/fax10-$c.tif"
  done
  tiffcp -c g3:2d $s "$DATA/fax1-g3-2d.tif"
  (cd "$DATA" && $PY - <<'EOF'
from PIL import Image
W, H = 4000, 3000
n = Image.effect_noise((W, H), 24)
r = Image.blend(Image.linear_gradient('L').resize((W, H)), n, 0.15)
g = Image.linear_gradient('L').rotate(90).resize((W, H))
b = Image.blend(Image.radial_gradient('L').resize((W, H)), n, 0.35)
photo = Image.merge('RGB', (r, g, b))
pal = photo.quantize(256)
for name, im in (('photo24', photo), ('photo8', pal)):
    for comp, tag in ((None, 'none'), ('tiff_lzw', 'lzw'), ('packbits', 'packbits')):
        im.save(f'{name}-{tag}.tif', compression=comp)
    for ext in ('bmp', 'pcx', 'tga'):
        im.save(f'{name}.{ext}')
    im.save(f'{name}-rle.tga', compression='tga_rle')
pal.save('photo8.gif')
pal.save('photo8-plain.gif', interlace=False)
photo.convert('RGBA').save('photo32-rle.tga', compression='tga_rle')
photo.convert('L').save('grey8-rle.tga', compression='tga_rle')
fax = Image.open('fax1-none.tif')
fax.save('fax1-mh.tif', compression='tiff_ccitt')
fax.save('fax1.pcx')
frames = [pal.crop((i * 32, i * 24, i * 32 + 800, i * 24 + 600)) for i in range(100)]
frames[0].save('frames100.gif', save_all=True, append_images=frames[1:])

# RLE4: runs of three and more as run codes, the pixels between as literals
# (absolute mode, three and more), bottom row first.
import itertools, struct
pal16 = photo.quantize(16, dither=Image.Dither.NONE)
W4, H4 = pal16.size
px = pal16.tobytes()
out = bytearray()
for y in range(H4 - 1, -1, -1):
    lit = []
    def flush():
        while lit:
            n = min(len(lit), 254)
            part, lit[:n] = lit[:n], []
            if n < 3:
                for v in part:
                    out.extend((1, v << 4))
                continue
            out.extend((0, n))
            b = bytes(part[i] << 4 | (part[i + 1] if i + 1 < n else 0)
                      for i in range(0, n, 2))
            out.extend(b)
            if len(b) % 2:
                out.append(0)
    for v, g in itertools.groupby(px[y * W4:(y + 1) * W4]):
        n = len(list(g))
        if n < 3:
            lit.extend([v] * n)
            continue
        flush()
        while n:
            k = min(n, 255)
            out.extend((k, v << 4 | v))
            n -= k
    flush()
    out.extend((0, 0))
out[-2:] = b'\0\1'
colours = pal16.getpalette()[:48]
table = b''.join(bytes((colours[i * 3 + 2], colours[i * 3 + 1], colours[i * 3], 0)) for i in range(16))
head = struct.pack('<IiiHHIIiiII', 40, W4, H4, 1, 4, 2, len(out), 11811, 11811, 16, 0)
off = 14 + len(head) + len(table)
open('pal4-rle4.bmp', 'wb').write(b'BM' + struct.pack('<IHHI', off + len(out), 0, 0, off) + head + table + out)
EOF
  )
  for c in none lzw packbits; do
    tiffcp -t -c $c "$DATA/photo24-none.tif" "$DATA/photo24-tiled-$c.tif"
  done
  $IM "$DATA/photo24-none.tif" -colorspace gray -depth 16 -compress none "$DATA/grey16-none.tif"
  $IM "$DATA/photo24-none.tif" -colors 16 -type Palette -depth 4 -compress none "$DATA/pal4-none.tif"
  $IM "$DATA/photo24-none.tif" -colors 2 -type Palette -depth 1 -compress none "$DATA/pal1-none.tif"
  $IM "$DATA/photo24-none.tif" -monochrome -type bilevel -depth 1 -compress none "$DATA/dither1-none.tif"
  tiffcp -c g4 "$DATA/dither1-none.tif" "$DATA/dither1-g4.tif"
  $IM "$DATA/photo8.bmp" -compress RLE "BMP3:$DATA/photo8-rle8.bmp"
  $IM "$DATA/photo24.bmp" -depth 5 -compress RLE "$DATA/photo16-rle.tga"
  touch "$DATA/.complete-2"
}
[ -f "$DATA/.complete-2" ] || make_data

# Pillow's open + save, the output type taken from the name.
pil() { echo "$PY -c \"from PIL import Image; Image.open('$1').save('$2'$3)\""; }

D=$DATA
O=$OUT
# case | kvconv arguments | peer | peer command
CASES=(
  "info, 1-page G4 fax|info $D/fax1-g4.tif|tiffinfo|tiffinfo $D/fax1-g4.tif"
  "info, 10-page G4 fax|info $D/fax10-g4.tif|tiffinfo|tiffinfo $D/fax10-g4.tif"
  "info, 24-bit TIFF|info $D/photo24-none.tif|tiffinfo|tiffinfo $D/photo24-none.tif"
  "info, 24-bit LZW TIFF|info $D/photo24-lzw.tif|tiffinfo|tiffinfo $D/photo24-lzw.tif"
  "info, 8-bit GIF|info $D/photo8.gif|giftext|giftext $D/photo8.gif"
  "info, 24-bit BMP|info $D/photo24.bmp|identify|/usr/bin/identify $D/photo24.bmp"
  "fax G4 -> G4|convert --to tiffg4 $D/fax1-g4.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax1-g4.tif $O/p.tif"
  "fax G4 -> none|convert --to tiff $D/fax1-g4.tif $O/k.tif|tiffcp|tiffcp -c none $D/fax1-g4.tif $O/p.tif"
  "fax none -> G4|convert --to tiffg4 $D/fax1-none.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax1-none.tif $O/p.tif"
  "fax G3 -> G3|convert --to tiffg3 $D/fax1-g3.tif $O/k.tif|tiffcp|tiffcp -c g3 $D/fax1-g3.tif $O/p.tif"
  "fax G3 -> G4|convert --to tiffg4 $D/fax1-g3.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax1-g3.tif $O/p.tif"
  "fax LZW -> LZW|convert --to tifflzw $D/fax1-lzw.tif $O/k.tif|tiffcp|tiffcp -c lzw $D/fax1-lzw.tif $O/p.tif"
  "fax PackBits -> PackBits|convert --to tiffpackbits $D/fax1-packbits.tif $O/k.tif|tiffcp|tiffcp -c packbits $D/fax1-packbits.tif $O/p.tif"
  "fax G4 -> BMP|convert --to bmp $D/fax1-g4.tif $O/k.bmp|convert|$IM $D/fax1-g4.tif BMP3:$O/p.bmp"
  "fax G4 -> BMP|convert --to bmp $D/fax1-g4.tif $O/k.bmp|Pillow|$(pil $D/fax1-g4.tif $O/p.bmp)"
  "10-page G4, page 10 -> G4|convert --page 10 --to tiffg4 $D/fax10-g4.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax10-g4.tif,9 $O/p.tif"
  "10-page G3, page 10 -> G3|convert --page 10 --to tiffg3 $D/fax10-g3.tif $O/k.tif|tiffcp|tiffcp -c g3 $D/fax10-g3.tif,9 $O/p.tif"
  "10-page none, page 10 -> G4|convert --page 10 --to tiffg4 $D/fax10-none.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax10-none.tif,9 $O/p.tif"
  "10-page LZW, page 10 -> none|convert --page 10 --to tiff $D/fax10-lzw.tif $O/k.tif|tiffcp|tiffcp -c none $D/fax10-lzw.tif,9 $O/p.tif"
  "10-page PackBits, page 10 -> G4|convert --page 10 --to tiffg4 $D/fax10-packbits.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax10-packbits.tif,9 $O/p.tif"
  "24-bit none -> none|convert --to tiff $D/photo24-none.tif $O/k.tif|tiffcp|tiffcp -c none $D/photo24-none.tif $O/p.tif"
  "24-bit LZW -> LZW|convert --to tifflzw $D/photo24-lzw.tif $O/k.tif|tiffcp|tiffcp -c lzw $D/photo24-lzw.tif $O/p.tif"
  "24-bit none -> LZW|convert --to tifflzw $D/photo24-none.tif $O/k.tif|tiffcp|tiffcp -c lzw $D/photo24-none.tif $O/p.tif"
  "24-bit PackBits -> none|convert --to tiff $D/photo24-packbits.tif $O/k.tif|tiffcp|tiffcp -c none $D/photo24-packbits.tif $O/p.tif"
  "24-bit TIFF -> BMP|convert --to bmp $D/photo24-none.tif $O/k.bmp|convert|$IM $D/photo24-none.tif BMP3:$O/p.bmp"
  "24-bit TIFF -> BMP|convert --to bmp $D/photo24-none.tif $O/k.bmp|Pillow|$(pil $D/photo24-none.tif $O/p.bmp)"
  "24-bit BMP -> BMP|convert --to bmp $D/photo24.bmp $O/k.bmp|netpbm|bmptopnm $D/photo24.bmp | ppmtobmp > $O/p.bmp"
  "24-bit BMP -> BMP|convert --to bmp $D/photo24.bmp $O/k.bmp|Pillow|$(pil $D/photo24.bmp $O/p.bmp)"
  "24-bit BMP -> TIFF|convert --to tiff $D/photo24.bmp $O/k.tif|convert|$IM $D/photo24.bmp -compress none $O/p.tif"
  "24-bit BMP -> TIFF|convert --to tiff $D/photo24.bmp $O/k.tif|Pillow|$(pil $D/photo24.bmp $O/p.tif)"
  "24-bit PCX -> PCX|convert --to pcx $D/photo24.pcx $O/k.pcx|Pillow|$(pil $D/photo24.pcx $O/p.pcx)"
  "24-bit PCX -> BMP|convert --to bmp $D/photo24.pcx $O/k.bmp|netpbm|pcxtoppm $D/photo24.pcx | ppmtobmp > $O/p.bmp"
  "24-bit Targa -> Targa|convert --to tga $D/photo24.tga $O/k.tga|Pillow|$(pil $D/photo24.tga $O/p.tga)"
  "24-bit Targa -> Targa|convert --to tga $D/photo24.tga $O/k.tga|netpbm|tgatoppm $D/photo24.tga | pamtotga > $O/p.tga"
  "24-bit BMP -> Targa RLE|convert --to tgarle $D/photo24.bmp $O/k.tga|convert|$IM $D/photo24.bmp -compress RLE $O/p.tga"
  "8-bit none -> none|convert --to tiff $D/photo8-none.tif $O/k.tif|tiffcp|tiffcp -c none $D/photo8-none.tif $O/p.tif"
  "8-bit LZW -> LZW|convert --to tifflzw $D/photo8-lzw.tif $O/k.tif|tiffcp|tiffcp -c lzw $D/photo8-lzw.tif $O/p.tif"
  "8-bit PackBits -> PackBits|convert --to tiffpackbits $D/photo8-packbits.tif $O/k.tif|tiffcp|tiffcp -c packbits $D/photo8-packbits.tif $O/p.tif"
  "8-bit GIF -> GIF|convert --to gif $D/photo8.gif $O/k.gif|giftool|giftool < $D/photo8.gif > $O/p.gif"
  "8-bit GIF -> GIF|convert --to gif $D/photo8.gif $O/k.gif|Pillow|$(pil $D/photo8.gif $O/p.gif)"
  "8-bit GIF -> BMP|convert --to bmp $D/photo8.gif $O/k.bmp|convert|$IM $D/photo8.gif BMP3:$O/p.bmp"
  "8-bit BMP -> GIF|convert --to gif $D/photo8.bmp $O/k.gif|Pillow|$(pil $D/photo8.bmp $O/p.gif)"
  "8-bit BMP -> BMP|convert --to bmp $D/photo8.bmp $O/k.bmp|Pillow|$(pil $D/photo8.bmp $O/p.bmp)"
  "8-bit PCX -> PCX|convert --to pcx $D/photo8.pcx $O/k.pcx|Pillow|$(pil $D/photo8.pcx $O/p.pcx)"
  "8-bit Targa -> Targa|convert --to tga $D/photo8.tga $O/k.tga|Pillow|$(pil $D/photo8.tga $O/p.tga)"
  "info, tiled 24-bit TIFF|info $D/photo24-tiled-none.tif|tiffinfo|tiffinfo $D/photo24-tiled-none.tif"
  "info, 16-bit grey TIFF|info $D/grey16-none.tif|tiffinfo|tiffinfo $D/grey16-none.tif"
  "info, 100-frame GIF|info $D/frames100.gif|giftext|giftext $D/frames100.gif"
  "info, RLE8 BMP|info $D/photo8-rle8.bmp|identify|/usr/bin/identify $D/photo8-rle8.bmp"
  "info, 1-bit PCX|info $D/fax1.pcx|identify|/usr/bin/identify $D/fax1.pcx"
  "info, 24-bit Targa RLE|info $D/photo24-rle.tga|identify|/usr/bin/identify $D/photo24-rle.tga"
  "info, fax MH|info $D/fax1-mh.tif|tiffinfo|tiffinfo $D/fax1-mh.tif"
  "info, fax G3 2-D|info $D/fax1-g3-2d.tif|tiffinfo|tiffinfo $D/fax1-g3-2d.tif"
  "info, dithered 1-bit G4|info $D/dither1-g4.tif|tiffinfo|tiffinfo $D/dither1-g4.tif"
  "info, tiled 24-bit LZW TIFF|info $D/photo24-tiled-lzw.tif|tiffinfo|tiffinfo $D/photo24-tiled-lzw.tif"
  "info, 4-bit palette TIFF|info $D/pal4-none.tif|tiffinfo|tiffinfo $D/pal4-none.tif"
  "info, 1-bit palette TIFF|info $D/pal1-none.tif|tiffinfo|tiffinfo $D/pal1-none.tif"
  "info, RLE4 BMP|info $D/pal4-rle4.bmp|identify|/usr/bin/identify $D/pal4-rle4.bmp"
  "info, plain GIF|info $D/photo8-plain.gif|giftext|giftext $D/photo8-plain.gif"
  "info, 8-bit Targa RLE|info $D/photo8-rle.tga|identify|/usr/bin/identify $D/photo8-rle.tga"
  "info, 16-bit Targa RLE|info $D/photo16-rle.tga|identify|/usr/bin/identify $D/photo16-rle.tga"
  "info, 32-bit Targa RLE|info $D/photo32-rle.tga|identify|/usr/bin/identify $D/photo32-rle.tga"
  "fax MH -> G4|convert --to tiffg4 $D/fax1-mh.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax1-mh.tif $O/p.tif"
  "fax G3 2-D -> G4|convert --to tiffg4 $D/fax1-g3-2d.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax1-g3-2d.tif $O/p.tif"
  "fax G4 -> MH|convert --to tiffmh $D/fax1-g4.tif $O/k.tif|Pillow|$(pil $D/fax1-g4.tif $O/p.tif ", compression='tiff_ccitt'")"
  "10-page G4, page 1 -> G4|convert --page 1 --to tiffg4 $D/fax10-g4.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/fax10-g4.tif,0 $O/p.tif"
  "10-page LZW, page 1 -> none|convert --page 1 --to tiff $D/fax10-lzw.tif $O/k.tif|tiffcp|tiffcp -c none $D/fax10-lzw.tif,0 $O/p.tif"
  "fax PCX -> PCX|convert --to pcx $D/fax1.pcx $O/k.pcx|Pillow|$(pil $D/fax1.pcx $O/p.pcx)"
  "fax PCX -> G4|convert --to tiffg4 $D/fax1.pcx $O/k.tif|Pillow|$(pil $D/fax1.pcx $O/p.tif ", compression='group4'")"
  "tiled 24-bit none -> none|convert --to tiff $D/photo24-tiled-none.tif $O/k.tif|tiffcp|tiffcp -c none $D/photo24-tiled-none.tif $O/p.tif"
  "tiled 24-bit LZW -> none|convert --to tiff $D/photo24-tiled-lzw.tif $O/k.tif|tiffcp|tiffcp -c none $D/photo24-tiled-lzw.tif $O/p.tif"
  "tiled 24-bit PackBits -> none|convert --to tiff $D/photo24-tiled-packbits.tif $O/k.tif|tiffcp|tiffcp -c none $D/photo24-tiled-packbits.tif $O/p.tif"
  "dithered 1-bit none -> none|convert --to tiff $D/dither1-none.tif $O/k.tif|tiffcp|tiffcp -c none $D/dither1-none.tif $O/p.tif"
  "dithered 1-bit none -> G4|convert --to tiffg4 $D/dither1-none.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/dither1-none.tif $O/p.tif"
  "dithered 1-bit G4 -> none|convert --to tiff $D/dither1-g4.tif $O/k.tif|tiffcp|tiffcp -c none $D/dither1-g4.tif $O/p.tif"
  "dithered 1-bit G4 -> G4|convert --to tiffg4 $D/dither1-g4.tif $O/k.tif|tiffcp|tiffcp -c g4 $D/dither1-g4.tif $O/p.tif"
  "16-bit grey TIFF -> BMP|convert --to bmp $D/grey16-none.tif $O/k.bmp|convert|$IM $D/grey16-none.tif -depth 8 BMP3:$O/p.bmp"
  "4-bit palette none -> none|convert --to tiff $D/pal4-none.tif $O/k.tif|tiffcp|tiffcp -c none $D/pal4-none.tif $O/p.tif"
  "4-bit palette TIFF -> BMP|convert --to bmp $D/pal4-none.tif $O/k.bmp|convert|$IM $D/pal4-none.tif BMP3:$O/p.bmp"
  "1-bit palette none -> none|convert --to tiff $D/pal1-none.tif $O/k.tif|tiffcp|tiffcp -c none $D/pal1-none.tif $O/p.tif"
  "1-bit palette TIFF -> BMP|convert --to bmp $D/pal1-none.tif $O/k.bmp|convert|$IM $D/pal1-none.tif BMP3:$O/p.bmp"
  "RLE8 BMP -> BMP|convert --to bmp $D/photo8-rle8.bmp $O/k.bmp|Pillow|$(pil $D/photo8-rle8.bmp $O/p.bmp)"
  "RLE8 BMP -> BMP|convert --to bmp $D/photo8-rle8.bmp $O/k.bmp|convert|$IM $D/photo8-rle8.bmp BMP3:$O/p.bmp"
  "RLE4 BMP -> BMP|convert --to bmp $D/pal4-rle4.bmp $O/k.bmp|Pillow|$(pil $D/pal4-rle4.bmp $O/p.bmp)"
  "RLE4 BMP -> BMP|convert --to bmp $D/pal4-rle4.bmp $O/k.bmp|convert|$IM $D/pal4-rle4.bmp BMP3:$O/p.bmp"
  "interlaced GIF -> BMP|convert --to bmp $D/photo8.gif $O/k.bmp|Pillow|$(pil $D/photo8.gif $O/p.bmp)"
  "plain GIF -> BMP|convert --to bmp $D/photo8-plain.gif $O/k.bmp|Pillow|$(pil $D/photo8-plain.gif $O/p.bmp)"
  "plain GIF -> BMP|convert --to bmp $D/photo8-plain.gif $O/k.bmp|convert|$IM $D/photo8-plain.gif BMP3:$O/p.bmp"
  "100-frame GIF, first -> BMP|convert --to bmp $D/frames100.gif $O/k.bmp|Pillow|$(pil $D/frames100.gif $O/p.bmp)"
  "100-frame GIF, first -> BMP|convert --to bmp $D/frames100.gif $O/k.bmp|convert|$IM '$D/frames100.gif[0]' BMP3:$O/p.bmp"
  "8-bit PCX -> BMP|convert --to bmp $D/photo8.pcx $O/k.bmp|Pillow|$(pil $D/photo8.pcx $O/p.bmp)"
  "8-bit Targa RLE -> BMP|convert --to bmp $D/photo8-rle.tga $O/k.bmp|Pillow|$(pil $D/photo8-rle.tga $O/p.bmp)"
  "grey Targa RLE -> BMP|convert --to bmp $D/grey8-rle.tga $O/k.bmp|convert|$IM $D/grey8-rle.tga -threshold 50% -type bilevel BMP3:$O/p.bmp"
  "16-bit Targa RLE -> BMP|convert --to bmp $D/photo16-rle.tga $O/k.bmp|Pillow|$(pil $D/photo16-rle.tga $O/p.bmp)"
  "24-bit Targa RLE -> BMP|convert --to bmp $D/photo24-rle.tga $O/k.bmp|Pillow|$(pil $D/photo24-rle.tga $O/p.bmp)"
  "32-bit Targa RLE -> BMP|convert --to bmp $D/photo32-rle.tga $O/k.bmp|Pillow|$PY -c \"from PIL import Image; Image.open('$D/photo32-rle.tga').convert('RGB').save('$O/p.bmp')\""
)

# Wall time of one run in microseconds (no fork for the clock).
run_us() {
  local s=${EPOCHREALTIME/./}
  eval "$1" >/dev/null 2>&1 || echo "failed: $1" >&2
  local e=${EPOCHREALTIME/./}
  echo $((e - s))
}

# "median mean" of the numbers on stdin, in milliseconds with one decimal.
stats() {
  sort -n | awk '{ v[NR] = $1; t += $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
          printf "%.1f %.1f\n", m / 1000, t / NR / 1000 }'
}

echo "| case | kvconv ms (median / mean) | peer | peer ms (median / mean) | peer / kvconv |"
echo "|---|---|---|---|---|"
for row in "${CASES[@]}"; do
  IFS='|' read -r name kvargs peer peercmd <<<"$row"
  echo "$name $peer" | grep -Eq -- "$FILTER" || continue
  kt=() pt=()
  for ((i = 0; i < RUNS; i++)); do
    kt+=("$(run_us "$KV $kvargs")")
    pt+=("$(run_us "$peercmd")")
  done
  read -r km kmean < <(printf '%s\n' "${kt[@]}" | stats)
  read -r pm pmean < <(printf '%s\n' "${pt[@]}" | stats)
  ratio=$(awk -v p="$pm" -v k="$km" 'BEGIN { printf "%.2f", p / k }')
  echo "| $name | $km / $kmean | $peer | $pm / $pmean | ${ratio}x |"
done
