#!/bin/sh
# Writes a small corpus of files written by the peer tools (libtiff, ImageMagick,
# GraphicsMagick, netpbm, Pillow, giflib, gifsicle) into DIR, a manifest
# DIR/manifest.tsv (file, pages, oracle, rule) and the oracle decode of every
# page as FILE.pN.ORACLE.ppm.
#   make_corpus.sh DIR [PYTHON] [sources]
# With "sources" only the source pictures and the files corpus.py writes
# itself (Pillow's, the FLIC and bitmap builds) are made, without a manifest.
# Oracle "pil" is Pillow, "im" ImageMagick, "np" netpbm, "ff" ffmpeg, "lt"
# libtiff's RGBA reading (tiff2rgba), "none"
# for files that must be refused. Pillow
# judges ImageMagick's own Targa files: ImageMagick 6 writes their rows top
# row first under a bottom-left descriptor (and reads bottom-left files the
# same wrong way round), so they load upside down in Pillow, netpbm,
# GraphicsMagick and Korvel alike. netpbm stands in where Pillow cannot read a
# file (15-bit Targa colour maps). The rule names a documented difference between the peers and Korvel
# that the test applies (corpus_test.cpp).
# The tool options in $o are meant to split into words.
# shellcheck disable=SC2086
set -eu
out=$1
py=${2:-/usr/bin/python3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
rm -f manifest.tsv part-*.tsv

"$py" "$here/corpus.py" sources .
[ "${3:-}" = sources ] && exit 0

add() {  # file pages oracle [rule]
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "${4:-exact}" >>"part-$part.tsv"
}
q() { "$@" 2>/dev/null; }

# --- Pillow-written files (corpus.py) -------------------------------------
pillow_files() {
for f in pil-bw.bmp pil-p256.bmp pil-grey.bmp pil-rgb.bmp pil-p16.bmp; do add $f 1 pil; done
for f in pil-bw.pcx pil-p256.pcx pil-grey.pcx pil-rgb.pcx; do add $f 1 pil; done
# RLE4 and RLE8 with delta escapes, built by corpus.py (no peer writes them).
# ImageMagick decodes them: Pillow 9 misreads delta escapes and odd absolute
# runs of RLE4.
for f in py-rle4.bmp py-rle4-delta.bmp py-rle8-delta.bmp; do add $f 1 im; done
# OS/2 2.0 bitmaps with the full 64-byte header (none of the peers writes them).
for f in py-os2v2-1.bmp py-os2v2-4.bmp py-os2v2-8.bmp py-os2v2-24.bmp; do add $f 1 pil; done
# Windows bitmaps stored top row first (negative height): uncompressed with
# the 124-byte header, and RLE8 (which Pillow refuses top-down).
for f in py-v5-top-bw.bmp py-v5-top-p16.bmp py-v5-top-p256.bmp py-v5-top-rgb.bmp; do add $f 1 pil; done
add py-rle8-top.bmp 1 im
for f in pil-bw-raw pil-bw-tiff_lzw pil-bw-packbits pil-bw-group4 pil-bw-tiff_ccitt pil-bw-group3 pil-fax-g4 \
  pil-grey-raw pil-grey-tiff_lzw pil-grey-packbits pil-p256-raw pil-p256-tiff_lzw pil-p256-packbits \
  pil-rgb-raw pil-rgb-tiff_lzw pil-rgb-packbits pil-rgb-be; do add $f.tif 1 pil; done
add pil-multi.tif 4 pil
for f in pil-p256 pil-p256-i pil-p16 pil-p4 pil-grey pil-q64-i pil-transparent pil-p256-opt pil-p3 pil-p7; do
  add $f.gif 1 pil
done
add pil-bw.gif 1 pil
for f in pil-p256 pil-p256-id pil-p256-rle pil-rgb pil-rgb-rle pil-rgb-top pil-rgb-rle-top pil-rgba pil-rgba-rle; do
  add $f.tga 1 pil
done
add pil-grey.tga 1 pil tgagrey
add pil-grey-rle.tga 1 pil tgagrey
add pil-grey-rle-top.tga 1 pil tgagrey
add pil-rgb-rle.tga 1 im tgaflip
add pil-p256.tga 1 im tgaflip
add pil-rgb-top.tga 1 im
add pil-p256-top.tga 1 pil
add pil-p256-rle-top.tga 1 pil
add pil-rgba.bmp 1 pil
add pil-la.tif 1 pil
add pil-pa.tif 1 pil
add pil-rgbx.tif 1 pil
add pil-la.tga 1 pil tgagrey  # grey and alpha
add pil-la-rle.tga 1 pil tgagrey
add pil-bw-1bit.tga 1 pil  # 1-bit grey rows, as Pillow and GraphicsMagick store bilevel images

# FLIC: no peer writes it; flic.py builds the chunks, Pillow and ffmpeg decode them.
add fl-anim.flc 6 pil
add fl-anim.fli 4 pil
add fl-wide.flc 3 pil
add fl-pal.flc 3 ff c64
add fl-pal.fli 3 ff c64
}

# --- libtiff ----------------------------------------------------------------
libtiff_files() {
ppm2tiff src-rgb.ppm lt-rgb.tif && add lt-rgb.tif 1 pil
ppm2tiff -c lzw src-grey.pgm lt-grey-lzw.tif && add lt-grey-lzw.tif 1 pil
ppm2tiff -c packbits src-bw.pbm lt-bw-pb.tif && add lt-bw-pb.tif 1 pil
ppm2tiff src-fax.pbm lt-fax.tif
ppm2tiff src-fax2.pbm lt-fax2.tif
ppm2tiff src-bw.pbm lt-bw.tif
ppm2tiff src-p256.ppm lt-p256.tif
n=0
for c in none packbits lzw g3 g3:2d g3:fill g3:2d:fill g4; do
  for o in "-L" "-B -f lsb2msb -r 7" "-B -r 1" "-L -f lsb2msb -r 13"; do
    n=$((n + 1))
    tiffcp -c $c $o lt-fax.tif tc-fax-$n.tif && add tc-fax-$n.tif 1 pil
  done
  tiffcp -c $c -r 5 lt-bw.tif tc-bw-$n.tif && add tc-bw-$n.tif 1 pil
done
for c in none packbits lzw lzw:2; do
  for o in "-L" "-B -r 3"; do
    n=$((n + 1))
    tiffcp -c $c $o lt-rgb.tif tc-rgb-$n.tif && add tc-rgb-$n.tif 1 pil
    tiffcp -c $c $o lt-grey-lzw.tif tc-grey-$n.tif && add tc-grey-$n.tif 1 pil
    tiffcp -c $c $o lt-p256.tif tc-p256-$n.tif && add tc-p256-$n.tif 1 pil
  done
done
# MinIsBlack bilevel pages in every compression (Pillow writes min-is-black).
for c in none packbits lzw g3 g3:2d g4; do
  n=$((n + 1))
  tiffcp -c $c -B -f lsb2msb pil-bw-raw.tif tc-mb-$n.tif && add tc-mb-$n.tif 1 pil
done
# Strip layouts: planar RGB, SHORT strip offsets in big-endian files, tiles.
tiffcp -p contig -c lzw:2 -r 2 lt-rgb.tif tc-rgb-r2.tif && add tc-rgb-r2.tif 1 pil
tiffcp -c none -s lt-bw.tif tc-bw-strips.tif && add tc-bw-strips.tif 1 pil
tiffcp -c lzw -r 1 lt-grey-lzw.tif tc-grey-r1.tif && add tc-grey-r1.tif 1 pil
# A standard-resolution page 1728 x 1100 (lines doubled on load) in strips
# far larger than one 64 KB buffer, and in many small ones.
ppm2tiff src-fax-std.pbm lt-std.tif
tiffcp -c none -r 2000 lt-std.tif tc-std-none.tif && add tc-std-none.tif 1 pil
tiffcp -c g3 -r 64 lt-std.tif tc-std-g3.tif && add tc-std-g3.tif 1 pil
tiffcp -c lzw -r 2000 lt-std.tif tc-std-lzw.tif && add tc-std-lzw.tif 1 pil
# Tiles and separate planes.
tiffcp -t -w 16 -l 16 lt-rgb.tif tc-tiled.tif && add tc-tiled.tif 1 pil
tiffcp -p separate lt-rgb.tif tc-planar.tif && add tc-planar.tif 1 pil
# Other fax widths (B4, one past A4) and runs longer than the largest make-up code.
ppm2tiff src-b4.pbm lt-b4.tif
ppm2tiff src-1729.pbm lt-1729.tif
ppm2tiff src-runs.pbm lt-runs.tif
for c in g3 g3:2d g4; do
  n=$((n + 1))
  for f in lt-b4 lt-1729 lt-runs; do tiffcp -c $c $f.tif tc-w-$n-$f.tif && add tc-w-$n-$f.tif 1 pil; done
done
# Multi-page, a different compression on every page.
tiffcp -c g4 lt-fax.tif tmp-g4.tif
tiffcp -c lzw:2 lt-rgb.tif tmp-rgb.tif
tiffcp -c packbits lt-p256.tif tmp-p.tif
tiffcp -c g3:2d lt-fax2.tif tmp-g3.tif
tiffcp lt-bw.tif tmp-g4.tif tmp-rgb.tif tmp-p.tif tmp-g3.tif tc-multi.tif && add tc-multi.tif 5 pil
tiffcp -B -c lzw tmp-g3.tif tmp-rgb.tif lt-grey-lzw.tif tc-multi-be.tif && add tc-multi-be.tif 3 pil
# fax2tiff from raw T.4 data (pbmtog3 writes 1-D G3 with EOLs, MSB first).
pbmtog3 src-fax.pbm >tmp-fax.g3 2>/dev/null
fax2tiff -M -o ft-g3.tif tmp-fax.g3 2>/dev/null && add ft-g3.tif 1 pil
fax2tiff -M -2 -o ft-g3-2d.tif tmp-fax.g3 2>/dev/null && add ft-g3-2d.tif 1 pil
fax2tiff -M -4 -o ft-g4.tif tmp-fax.g3 2>/dev/null && add ft-g4.tif 1 pil
fax2tiff -M -p -o ft-none.tif tmp-fax.g3 2>/dev/null && add ft-none.tif 1 pil
fax2tiff -M -A -R 196 -o ft-g3-align.tif tmp-fax.g3 2>/dev/null && add ft-g3-align.tif 1 pil
fax2tiff -M -2 -A -l -o ft-g3-2d-lsb.tif tmp-fax.g3 2>/dev/null && add ft-g3-2d-lsb.tif 1 pil
# Other libtiff tools: dithered bilevel pages (dense short runs) and median-cut palettes.
tiffdither -c g4 lt-grey-lzw.tif td-g4.tif && add td-g4.tif 1 pil
tiffdither -c g3 -f lsb2msb lt-grey-lzw.tif td-g3-lsb.tif && add td-g3-lsb.tif 1 pil
tiffmedian -c lzw -C 16 lt-rgb.tif tm-16.tif && add tm-16.tif 1 pil
tiff2bw -c packbits lt-rgb.tif t2bw.tif && add t2bw.tif 1 pil
}

# --- netpbm -------------------------------------------------------------------
netpbm_files() {
q pamtotiff -g4 src-fax.pbm >np-g4.tif && add np-g4.tif 1 pil
q pamtotiff -g3 -2d -fill src-fax.pbm >np-g3-2d.tif && add np-g3-2d.tif 1 pil
q pamtotiff -g3 src-bw.pbm >np-g3.tif && add np-g3.tif 1 pil
q pamtotiff -packbits -miniswhite src-bw.pbm >np-bw-mw.tif && add np-bw-mw.tif 1 pil
q pamtotiff -lzw -minisblack -lsb2msb src-bw.pbm >np-bw-mb.tif && add np-bw-mb.tif 1 pil
q pamtotiff -lzw -predictor=2 src-rgb.ppm >np-rgb-lzw2.tif && add np-rgb-lzw2.tif 1 pil
q pamtotiff -rowsperstrip=4 src-p256.ppm >np-p256.tif && add np-p256.tif 1 pil
q pamtotiff src-p16.ppm >np-p16.tif && add np-p16.tif 1 pil
q pnmdepth 15 src-grey.pgm >tmp-grey15.pgm && q pamtotiff tmp-grey15.pgm >np-grey4.tif && add np-grey4.tif 1 pil
q pamtotiff -miniswhite -lzw tmp-grey15.pgm >np-grey4-mw.tif && add np-grey4-mw.tif 1 pil
q ppmtobmp -windows -bpp 1 src-bw.pbm >np-bw.bmp && add np-bw.bmp 1 pil
q ppmtobmp -os2 -bpp 1 src-bw.pbm >np-bw-os2.bmp && add np-bw-os2.bmp 1 pil
for b in 4 8 24; do
  src="src-p16.ppm"
  [ $b = 8 ] && src="src-p256.ppm"
  [ $b = 24 ] && src="src-rgb.ppm"
  q ppmtobmp -windows -bpp $b $src >np-$b.bmp && add np-$b.bmp 1 pil
  q ppmtobmp -os2 -bpp $b $src >np-$b-os2.bmp && add np-$b-os2.bmp 1 pil
done
q ppmtopcx src-p16.ppm >np-p16.pcx && add np-p16.pcx 1 pil
q ppmtopcx -packed src-p16.ppm >np-p16-packed.pcx && add np-p16-packed.pcx 1 im
q ppmtopcx -8bit src-p256.ppm >np-p256.pcx && add np-p256.pcx 1 pil
q ppmtopcx -24bit src-rgb.ppm >np-rgb.pcx && add np-rgb.pcx 1 pil
q ppmtopcx src-bw.pbm >np-bw.pcx && add np-bw.pcx 1 pil
q pamtotga -cmap src-p256.ppm >np-p256.tga && add np-p256.tga 1 pil
q pamtotga -rgb src-rgb.ppm >np-rgb.tga && add np-rgb.tga 1 pil
q pamtotga -rgb -norle src-rgb.ppm >np-rgb-raw.tga && add np-rgb-raw.tga 1 pil
q pamtotga -mono src-grey.pgm >np-grey.tga && add np-grey.tga 1 pil tgagrey
q pamtotga -mono -norle src-grey.pgm >np-grey-raw.tga && add np-grey-raw.tga 1 pil tgagrey
q ppmtogif src-p256.ppm >np-p256.gif && add np-p256.gif 1 pil
q ppmtogif -interlace src-p16.ppm >np-p16-i.gif && add np-p16-i.gif 1 pil
q ppmtogif src-p4.ppm >np-p4.gif && add np-p4.gif 1 pil
q ppmtogif src-3x2.ppm >np-3x2.gif && add np-3x2.gif 1 pil
q ppmtogif src-255x1.ppm >np-255x1.gif && add np-255x1.gif 1 pil
q pnmtopnm src-1x1.pbm | q ppmtogif >np-1x1.gif && add np-1x1.gif 1 pil

q pamtotga -cmap -norle src-p256.ppm >np-p256-raw.tga && add np-p256-raw.tga 1 pil
q pamtotga -cmap16 src-p16.ppm >np-p16-cmap16.tga && add np-p16-cmap16.tga 1 np rgb555
# ffmpeg writes 16-bit pixels (5-5-5), run-length coded or not.
q ffmpeg -loglevel error -y -i src-rgb.ppm -pix_fmt rgb555le ff-rgb555.tga && add ff-rgb555.tga 1 pil rgb555
q ffmpeg -loglevel error -y -i src-rgb.ppm -pix_fmt rgb555le -rle 0 ff-rgb555-raw.tga && add ff-rgb555-raw.tga 1 pil rgb555
q pamtotga -name corpus -cmap src-p256.ppm >np-p256-id.tga && add np-p256-id.tga 1 pil
q pamtotga -name corpus -rgb src-rgb.ppm >np-rgb-id.tga && add np-rgb-id.tga 1 pil
q pamtotga -mono src-bw.pbm >np-bw.tga && add np-bw.tga 1 pil tgagrey
# netpbm gives grey images a colour map of 8-bit grey entries, which
# Pillow and ImageMagick misread; netpbm judges.
q pamtotga -cmap src-grey.pgm >np-grey-cmap.tga && add np-grey-cmap.tga 1 np
q pamtotga -cmap -norle src-bw.pbm >np-bw-cmap.tga && add np-bw-cmap.tga 1 np
q pamtotiff -miniswhite src-grey.pgm >np-grey-mw.tif && add np-grey-mw.tif 1 pil
q pamtotiff -packbits src-grey.pgm >np-grey-pb.tif && add np-grey-pb.tif 1 pil
q pamtotiff -lzw src-p16.ppm >np-p16-lzw.tif && add np-p16-lzw.tif 1 pil
q pamtotiff -msb2lsb -g4 src-bw.pbm >np-g4-lsb.tif && add np-g4-lsb.tif 1 pil
q pamtotiff -g3 -lsb2msb src-fax.pbm >np-g3-lsb.tif && add np-g3-lsb.tif 1 pil
q ppmtobmp -bpp 4 src-p4.ppm >np-p4-4.bmp && add np-p4-4.bmp 1 pil
q ppmtobmp -bpp 8 src-p16.ppm >np-p16-8.bmp && add np-p16-8.bmp 1 pil
q ppmtobmp -bpp 1 src-1x1.pbm >np-1x1.bmp && add np-1x1.bmp 1 pil
q ppmtopcx -8bit src-p16.ppm >np-p16-8.pcx && add np-p16-8.pcx 1 pil
q ppmtopcx -planes 1 src-bw.pbm >np-bw-p1.pcx && add np-bw-p1.pcx 1 pil
q ppmtopcx src-p4.ppm >np-p4.pcx && add np-p4.pcx 1 im
q ppmtopcx -packed src-p4.ppm >np-p4-packed.pcx && add np-p4-packed.pcx 1 im
# netpbm stores the image size in the resolution words (no resolution: a
# wide 1-bit image keeps its lines), and an ID of 10 bytes puts 0A 01 01 at
# the start of a colour-mapped Targa file.
q ppmtopcx src-b4.pbm >np-b4.pcx && add np-b4.pcx 1 pil
q pamtotga -name corpus1234 -cmap -norle src-p256.ppm >np-p256-id10.tga && add np-p256-id10.tga 1 pil
q ppmtopcx src-p8.ppm >np-p8.pcx && add np-p8.pcx 1 im
q ppmtogif -sort src-p256.ppm >np-p256-sort.gif && add np-p256-sort.gif 1 pil
q ppmtogif src-bw.pbm >np-bw.gif && add np-bw.gif 1 pil
q ppmtogif -interlace src-1x1.pbm >np-1x1-i.gif && add np-1x1-i.gif 1 pil
}

# --- ImageMagick ----------------------------------------------------------------
magick_files() {
convert src-rgb.ppm BMP3:im-rgb.bmp && add im-rgb.bmp 1 pil
convert src-p256.ppm -type palette BMP3:im-p256.bmp && add im-p256.bmp 1 pil
convert src-p256.ppm -type palette -compress RLE BMP3:im-p256-rle8.bmp && add im-p256-rle8.bmp 1 pil
convert src-p16.ppm -type palette -compress RLE BMP3:im-p16-rle4.bmp && add im-p16-rle4.bmp 1 im
convert src-p16.ppm -type palette BMP3:im-p16.bmp && add im-p16.bmp 1 pil
convert src-bw.pbm -type bilevel BMP3:im-bw.bmp && add im-bw.bmp 1 pil
# Bilevel bitmaps from a grey picture: ImageMagick puts white first in the palette.
convert src-grey.pgm -type bilevel BMP3:im-grey-bw.bmp && add im-grey-bw.bmp 1 pil
convert src-grey.pgm -type bilevel BMP2:im-grey-bw-os2.bmp && add im-grey-bw-os2.bmp 1 pil
convert src-grey.pgm -monochrome BMP:im-grey-bw-v4.bmp && add im-grey-bw-v4.bmp 1 pil
convert src-p16.ppm -type palette BMP2:im-p16-os2.bmp && add im-p16-os2.bmp 1 pil
convert src-bw.pbm -type bilevel BMP2:im-bw-os2.bmp && add im-bw-os2.bmp 1 pil
convert src-bw.pbm -fill red -opaque black -fill blue -opaque white -type palette BMP3:im-2col.bmp && add im-2col.bmp 1 pil
convert src-p256.ppm -type palette BMP2:im-p256-os2.bmp && add im-p256-os2.bmp 1 pil
convert src-rgb.ppm BMP2:im-rgb-os2.bmp && add im-rgb-os2.bmp 1 pil
convert src-rgb.ppm -compress None TIFF:im-rgb.tif && add im-rgb.tif 1 pil
convert src-rgb.ppm -compress LZW -endian MSB TIFF:im-rgb-lzw-be.tif && add im-rgb-lzw-be.tif 1 pil
convert src-p256.ppm -type palette -compress RLE TIFF:im-p256-pb.tif && add im-p256-pb.tif 1 pil
convert src-p16.ppm -type palette -depth 4 TIFF:im-p16.tif && add im-p16.tif 1 pil
convert src-grey.pgm -compress LZW TIFF:im-grey-lzw.tif && add im-grey-lzw.tif 1 pil
convert src-fax.pbm -compress Group4 TIFF:im-fax-g4.tif && add im-fax-g4.tif 1 pil
convert src-fax.pbm -compress Fax TIFF:im-fax-g3.tif && add im-fax-g3.tif 1 pil
convert src-bw.pbm -compress None TIFF:im-bw.tif && add im-bw.tif 1 pil
convert src-bw.pbm src-rgb.ppm src-fax.pbm -compress LZW TIFF:im-multi.tif && add im-multi.tif 3 pil
convert src-rgb.ppm PCX:im-rgb.pcx && add im-rgb.pcx 1 pil
convert src-p256.ppm -type palette PCX:im-p256.pcx && add im-p256.pcx 1 pil
convert src-bw.pbm PCX:im-bw.pcx && add im-bw.pcx 1 pil
convert src-p16.ppm src-bw.pbm src-rgb.ppm DCX:im-three.dcx && add im-three.dcx 3 pil
convert src-fax.pbm src-fax2.pbm DCX:im-fax.dcx && add im-fax.dcx 2 pil
convert src-p256.ppm GIF87:im-p256-87.gif && add im-p256-87.gif 1 pil
convert src-p16.ppm -interlace Line GIF:im-p16-i.gif && add im-p16-i.gif 1 pil
convert src-bw.pbm GIF:im-bw.gif && add im-bw.gif 1 pil
convert src-rgb.ppm -colors 100 GIF:im-q100.gif && add im-q100.gif 1 pil
convert src-rgb.ppm TGA:im-rgb.tga && add im-rgb.tga 1 pil
convert src-rgb.ppm -compress RLE TGA:im-rgb-rle.tga && add im-rgb-rle.tga 1 pil
convert src-p256.ppm -type palette TGA:im-p256.tga && add im-p256.tga 1 pil
convert src-p256.ppm -type palette -compress RLE TGA:im-p256-rle.tga && add im-p256-rle.tga 1 pil
convert src-grey.pgm TGA:im-grey.tga && add im-grey.tga 1 pil tgagrey

convert src-rgb.ppm BMP:im-rgb-v5.bmp && add im-rgb-v5.bmp 1 pil
convert src-p256.ppm -type palette -compress RLE BMP:im-p256-v5-rle.bmp && add im-p256-v5-rle.bmp 1 pil
convert src-bw.pbm -type bilevel BMP:im-bw-v5.bmp && add im-bw-v5.bmp 1 pil
convert src-bw.pbm src-fax.pbm src-fax2.pbm -compress Fax TIFF:im-multi-fax.tif && add im-multi-fax.tif 3 pil
convert src-p16.ppm -type palette BMP:im-p16-v5.bmp && add im-p16-v5.bmp 1 pil
convert src-bw.pbm -negate -type bilevel BMP3:im-bw-neg.bmp && add im-bw-neg.bmp 1 pil
convert src-p4.ppm -type palette -compress RLE BMP3:im-p4-rle4.bmp && add im-p4-rle4.bmp 1 im
convert src-grey.pgm -type palette -compress RLE BMP3:im-grey-rle8.bmp && add im-grey-rle8.bmp 1 pil
convert src-rgb-big.ppm -colors 240 -compress RLE BMP3:im-big-rle8.bmp && add im-big-rle8.bmp 1 pil
convert src-grey.pgm -depth 4 -compress None TIFF:im-grey4.tif && add im-grey4.tif 1 pil
convert src-bw.pbm -compress None -define quantum:polarity=min-is-white TIFF:im-bw-mw.tif && add im-bw-mw.tif 1 pil
convert src-bw.pbm -compress LZW -define tiff:rows-per-strip=3 -endian MSB TIFF:im-bw-lzw.tif && add im-bw-lzw.tif 1 pil
convert src-bw.pbm -compress RLE TIFF:im-bw-pb.tif && add im-bw-pb.tif 1 pil
convert src-fax.pbm -compress Group4 -define tiff:rows-per-strip=1 -endian MSB TIFF:im-fax-g4-r1.tif &&
  add im-fax-g4-r1.tif 1 pil
convert src-fax.pbm -compress Group4 -define tiff:fill-order=lsb TIFF:im-fax-g4-lsb.tif && add im-fax-g4-lsb.tif 1 pil
convert src-fax.pbm -compress Fax -define tiff:rows-per-strip=8 -endian MSB TIFF:im-fax-g3-r8.tif && add im-fax-g3-r8.tif 1 pil
convert src-grey.pgm -compress LZW -define tiff:predictor=2 TIFF:im-grey-lzw2.tif && add im-grey-lzw2.tif 1 pil
convert src-p256.ppm -type palette -compress LZW TIFF:im-p256-lzw.tif && add im-p256-lzw.tif 1 pil
convert src-bw.pbm src-p16.ppm src-grey.pgm src-fax2.pbm -compress Group4 TIFF:im-multi-g4.tif && add im-multi-g4.tif 4 pil
convert src-p16.ppm -type palette PCX:im-p16.pcx && add im-p16.pcx 1 pil
convert src-grey.pgm PCX:im-grey.pcx && add im-grey.pcx 1 pil
convert src-p4.ppm GIF:im-p4.gif && add im-p4.gif 1 pil
convert src-3x2.ppm GIF:im-3x2.gif && add im-3x2.gif 1 pil
convert src-bw.pbm -negate GIF:im-bw-neg.gif && add im-bw-neg.gif 1 pil
convert src-p256.ppm src-p16.ppm -colors 16 GIF:im-anim.gif && add im-anim.gif 1 pil
convert src-grey.pgm -compress RLE TGA:im-grey-rle.tga && add im-grey-rle.tga 1 pil tgagrey
convert src-bw.pbm TGA:im-bw.tga && add im-bw.tga 1 pil tgagrey
convert src-rgb.ppm -alpha set -channel A -evaluate set 50% +channel TGA:im-rgba.tga && add im-rgba.tga 1 pil
# RGB with alpha: unassociated alpha is dropped, associated (premultiplied)
# colours are divided by their alpha as the peers do.
# 32-bit bitmaps (bit fields in a V5 header) load without their alpha bytes;
# 16-bit fields are widened as Pillow and netpbm do (ImageMagick rounds, and
# Pillow misreads 4-4-4-4).
convert src-rgba.png BMP:im-rgba.bmp && add im-rgba.bmp 1 pil
convert src-rgb.ppm -define bmp:subtype=RGB565 BMP:im-565.bmp && add im-565.bmp 1 pil
convert src-rgb.ppm -define bmp:subtype=RGB555 BMP:im-555.bmp && add im-555.bmp 1 pil
convert src-rgba.png -define bmp:subtype=ARGB4444 BMP:im-4444.bmp && add im-4444.bmp 1 np
convert src-rgba.png -compress LZW -define tiff:alpha=associated TIFF:im-rgba-assoc.tif && add im-rgba-assoc.tif 1 pil
convert src-rgba.png -compress None -define tiff:alpha=unassociated TIFF:im-rgba-unassoc.tif && add im-rgba-unassoc.tif 1 pil
# 2-bit samples widen to 4-bit pages; grey with alpha loads as grey (Pillow
# cannot read associated grey alpha: ImageMagick judges).
convert src-grey.pgm -depth 2 -compress None TIFF:im-grey2.tif && add im-grey2.tif 1 pil
# 16-bit colour keeps the high bytes, as Pillow reads it; 16-bit grey too, as
# libtiff's RGBA reading shows it (Pillow clips grey above 255 to white).
convert src-rgb.ppm -depth 16 -compress None TIFF:im-rgb16.tif && add im-rgb16.tif 1 pil
convert src-grey.pgm -depth 16 -compress None TIFF:im-grey16.tif && add im-grey16.tif 1 lt
convert src-rgba.png -colorspace gray -depth 16 -compress Zip -define tiff:predictor=2 -endian MSB TIFF:im-ga16-z2.tif &&
  add im-ga16-z2.tif 1 lt
convert src-rgba.png -depth 16 -compress LZW -define tiff:predictor=2 -endian MSB TIFF:im-rgba16-lzw2.tif &&
  add im-rgba16-lzw2.tif 1 pil
convert src-grey.pgm -depth 2 -compress LZW -define quantum:polarity=min-is-white TIFF:im-grey2-mw.tif &&
  add im-grey2-mw.tif 1 pil
convert src-p4.ppm -type palette -depth 2 -compress RLE -endian MSB TIFF:im-p4-2bit.tif && add im-p4-2bit.tif 1 pil
convert src-rgba.png -colorspace gray -compress LZW -define tiff:predictor=2 TIFF:im-ga-lzw2.tif && add im-ga-lzw2.tif 1 pil
convert src-rgba.png -colorspace gray -define tiff:alpha=associated -compress None TIFF:im-ga-assoc.tif &&
  add im-ga-assoc.tif 1 im
# Several samples of 1, 2 or 4 bits: RGB (-type TrueColor of a bilevel
# picture, -depth), RGBA, grey and palette with alpha. ImageMagick shows its
# own 1-bit grey and alpha inverted, GraphicsMagick judges; Pillow reads only
# the 8-bit palette with alpha.
convert src-bw.pbm -type TrueColor -compress None TIFF:im-rgb1.tif && add im-rgb1.tif 1 im
convert src-rgb.ppm -depth 4 -compress Zip -endian MSB TIFF:im-rgb4-z.tif && add im-rgb4-z.tif 1 im
convert src-p16.ppm -depth 2 -type TrueColor -compress LZW TIFF:im-rgb2-lzw.tif && add im-rgb2-lzw.tif 1 im
convert src-rgba.png -depth 2 -compress RLE TIFF:im-rgba2-pb.tif && add im-rgba2-pb.tif 1 im
convert src-rgba.png -colorspace gray -depth 4 -compress LZW TIFF:im-ga4.tif && add im-ga4.tif 1 im
convert src-bw.pbm -type GrayscaleAlpha -compress None TIFF:im-ga1.tif && add im-ga1.tif 1 gm
convert src-rgb.ppm -type PaletteAlpha -compress LZW TIFF:im-pa8.tif && add im-pa8.tif 1 pil
convert src-p16.ppm -type PaletteAlpha -compress Zip TIFF:im-pa4.tif && add im-pa4.tif 1 im
convert src-p4.ppm -type PaletteAlpha -compress None -endian MSB TIFF:im-pa2.tif && add im-pa2.tif 1 im
}

# --- GraphicsMagick -----------------------------------------------------------
gm_files() {
gm convert src-rgb.ppm BMP:gm-rgb.bmp && add gm-rgb.bmp 1 pil
gm convert src-p256.ppm -type palette BMP:gm-p256.bmp && add gm-p256.bmp 1 pil
gm convert src-p256.ppm -type palette PCX:gm-p256.pcx && add gm-p256.pcx 1 pil
gm convert src-rgb.ppm -compress RLE TGA:gm-rgb-rle.tga && add gm-rgb-rle.tga 1 pil
gm convert src-p256.ppm TGA:gm-p256.tga && add gm-p256.tga 1 pil
gm convert src-fax.pbm -compress Group3 TIFF:gm-fax-g3.tif && add gm-fax-g3.tif 1 pil
gm convert src-p256.ppm GIF:gm-p256.gif && add gm-p256.gif 1 pil

gm convert src-bw.pbm BMP:gm-bw.bmp && add gm-bw.bmp 1 pil
gm convert src-p16.ppm -type palette BMP:gm-p16.bmp && add gm-p16.bmp 1 pil
gm convert src-p256.ppm -type palette -compress RLE BMP:gm-p256-rle8.bmp && add gm-p256-rle8.bmp 1 pil
gm convert src-p16.ppm -type palette -compress RLE BMP:gm-p16-rle.bmp && add gm-p16-rle.bmp 1 im
gm convert src-rgb.ppm PCX:gm-rgb.pcx && add gm-rgb.pcx 1 pil
gm convert src-bw.pbm PCX:gm-bw.pcx && add gm-bw.pcx 1 pil
gm convert src-grey.pgm TGA:gm-grey.tga && add gm-grey.tga 1 pil tgagrey
gm convert src-p256.ppm -compress RLE TGA:gm-p256-rle.tga && add gm-p256-rle.tga 1 pil
gm convert src-bw.pbm -compress Group4 TIFF:gm-bw-g4.tif && add gm-bw-g4.tif 1 pil
gm convert src-rgb.ppm -compress LZW TIFF:gm-rgb-lzw.tif && add gm-rgb-lzw.tif 1 pil
gm convert src-bw.pbm GIF:gm-bw.gif && add gm-bw.gif 1 pil
gm convert src-bw.pbm -type bilevel TGA:gm-bw-1bit.tga && add gm-bw-1bit.tga 1 pil
gm convert src-p16.ppm -interlace Line GIF:gm-p16-i.gif && add gm-p16-i.gif 1 pil
gm convert src-fax.pbm src-fax2.pbm DCX:gm-fax.dcx && add gm-fax.dcx 2 pil
gm convert src-rgba.png BMP:gm-rgba.bmp && add gm-rgba.bmp 1 pil
# Rows stored without run-length coding (encoding 0), which Pillow decodes as runs.
for f in src-bw.pbm src-p16.ppm src-p256.ppm src-rgb.ppm; do
  b=${f%.*}
  gm convert $f -compress None PCX:gm-${b#src-}-raw.pcx && add gm-${b#src-}-raw.pcx 1 gm
done
gm convert src-bw.pbm src-p256.ppm -compress None DCX:gm-raw.dcx && add gm-raw.dcx 2 gm
# An alpha plane (8 bits x 4 planes) is dropped; Pillow does not read them.
convert src-rgba.png PCX:im-rgba.pcx && add im-rgba.pcx 1 im
gm convert src-rgba.png PCX:gm-rgba.pcx && add gm-rgba.pcx 1 im
}

# --- Beyond the variants Korvel reads: each must load exactly or be refused (the
# ones Korvel refuses with the code that says why).
beyond_files() {
convert src-rgb.ppm -compress JPEG TIFF:rf-jpeg.tif && add rf-jpeg.tif 1 none refused-5
convert src-rgb.ppm -compress Zip TIFF:im-zip.tif && add im-zip.tif 1 pil
convert src-rgb.ppm -interlace Plane -compress LZW TIFF:im-planar-lzw.tif && add im-planar-lzw.tif 1 pil
convert src-bw.pbm -compress Group4 -define tiff:tile-geometry=16x16 TIFF:im-tiled-g4.tif && add im-tiled-g4.tif 1 pil
convert src-p256.ppm -type palette -compress Zip -define tiff:tile-geometry=32x16 TIFF:im-tiled-zip.tif && add im-tiled-zip.tif 1 pil
convert src-rgb.ppm -alpha set TIFF:rf-rgba.tif && add rf-rgba.tif 1 im refusable
convert src-rgb.ppm -colorspace CMYK -compress None TIFF:rf-cmyk.tif && add rf-cmyk.tif 1 none refused-7
convert src-rgb.ppm -orient BottomRight -compress None TIFF:rf-orient.tif && add rf-orient.tif 1 im refusable
add rf-rgba-pil.tif 1 pil refusable
add pil-i16.tif 1 lt
}

# --- Kinds Korvel does not read: refused with the code that names why
# (rule refusedN, no oracle decode). Compressions and layouts it does not
# decode give -5, sample layouts it cannot show -7.
refused_files() {
convert src-rgb.ppm -compress LZW TIFF64:rf-tiff64.tif && add rf-tiff64.tif 1 none refused-5
ppm2tiff src-rgb.ppm tmp-rf-rgb.tif && tiffcp -8 -c lzw tmp-rf-rgb.tif rf-bigtiff.tif && add rf-bigtiff.tif 1 none refused-5
convert src-grey.pgm -compress JPEG TIFF:rf-jpeg-grey.tif && add rf-jpeg-grey.tif 1 none refused-5
convert src-rgb.ppm -colorspace Lab -compress None TIFF:rf-lab.tif && add rf-lab.tif 1 none refused-5
add rf-ycbcr-pil.tif 1 none refused-5
convert src-rgb.ppm -colorspace CMYK -compress LZW TIFF:rf-cmyk-lzw.tif && add rf-cmyk-lzw.tif 1 none refused-7
add rf-1bit-rle-pil.tga 1 none refused-5
# A directory the file ends inside (ImageMagick puts it after the strips): its
# last entries, a Predictor among them, are lost, and libtiff and Pillow refuse it.
convert src-grey.pgm -compress LZW -define tiff:predictor=2 TIFF:tmp-rf-cut.tif &&
  head -c -10 tmp-rf-cut.tif >rf-cut-ifd.tif && add rf-cut-ifd.tif 1 none refused-6
# libtiff codes only the first half of each row of 1-bit grey and alpha into G4.
convert src-bw.pbm -type GrayscaleAlpha -compress Group4 TIFF:rf-ga-g4.tif && add rf-ga-g4.tif 1 none refused-7
}

# --- gifsicle and giflib --------------------------------------------------------
gif_tool_files() {
# Extensions with labels of no GIF89a block (a made-up one, gifsicle's name block) are stepped over.
gifsicle --extension 0x99 "abc" pil-p16.gif -o gs-ext.gif && add gs-ext.gif 1 pil
gifsicle --name frame pil-p16.gif -o gs-name.gif && add gs-name.gif 1 pil
gifsicle -i pil-p256.gif -o gs-p256-i.gif && add gs-p256-i.gif 1 pil
gifsicle --colors 16 pil-p256.gif -o gs-c16.gif && add gs-c16.gif 1 pil
gifsicle --crop 10,5+31x17 pil-p256.gif -o gs-crop.gif && add gs-crop.gif 1 pil
gifsicle -O2 pil-q64-i.gif -o gs-o2.gif && add gs-o2.gif 1 pil
gifsicle pil-p16.gif pil-p4.gif -o gs-two.gif && add gs-two.gif 1 pil
gifsicle --colors 2 pil-p16.gif -o gs-c2.gif && add gs-c2.gif 1 pil
gifsicle -O3 --gray pil-p256.gif -o gs-gray.gif && add gs-gray.gif 1 pil
gifsicle -i --use-colormap web pil-q64-i.gif -o gs-web-i.gif && add gs-web-i.gif 1 pil
gifsicle --no-background --crop 1,1+1x1 pil-p16.gif -o gs-1x1.gif && add gs-1x1.gif 1 pil
q gifclrmp -g 1.7 pil-p256-i.gif >gc-gamma.gif && add gc-gamma.gif 1 pil
# An image placed inside a larger screen, and
# pamtogif's codes without compression (a Clear code every few codes).
gifsicle --position 7,3 --logical-screen 120x80 pil-p256.gif -o gs-pos.gif && add gs-pos.gif 1 pil
q pamtogif -interlace -sort src-p256.ppm >npa-p256-is.gif && add npa-p256-is.gif 1 pil
q pamtogif -nolzw src-p16.ppm >npa-p16-nolzw.gif && add npa-p16-nolzw.gif 1 pil
# giflib: local colour tables, 2-colour tables either way round, an image
# inside a larger screen, extensions, interlaced images of every small height.
for t in gb-*.txt; do
  gifbuild "$t" >"${t%.txt}.gif" && add "${t%.txt}.gif" 1 pil
done
q gifbuild -d pil-p16.gif >tmp-p16.txt && q gifbuild tmp-p16.txt >gb-p16.gif && add gb-p16.gif 1 pil
}

# --- Deflate TIFF: libtiff, ImageMagick (its default for a PNG source), Pillow
deflate_files() {
# Own copies of the libtiff sources: the groups run side by side.
for f in rgb.ppm grey.pgm p256.ppm bw.pbm fax.pbm fax-std.pbm p16.ppm; do ppm2tiff src-$f tmp-z-${f%.*}.tif; done
n=0
for c in zip zip:2; do
  for o in "-L" "-B -r 3"; do
    n=$((n + 1))
    for f in rgb grey p256; do
      tiffcp -c $c $o tmp-z-$f.tif tz-$n-$f.tif && add tz-$n-$f.tif 1 pil
    done
  done
done
tiffcp -c zip -r 5 tmp-z-bw.tif tz-bw.tif && add tz-bw.tif 1 pil
tiffcp -c zip -B -r 1 tmp-z-fax.tif tz-fax-r1.tif && add tz-fax-r1.tif 1 pil
tiffcp -c zip -r 2000 tmp-z-fax-std.tif tz-std.tif && add tz-std.tif 1 pil
tiffcp -c zip:2 -r 1 tmp-z-rgb.tif tz-rgb-r1.tif && add tz-rgb-r1.tif 1 pil
tiffcp -c zip tmp-z-p16.tif tz-p16.tif && add tz-p16.tif 1 pil
tiffcp -c zip -f lsb2msb tmp-z-grey.tif tz-grey-lsb.tif && add tz-grey-lsb.tif 1 pil  # bytes mirrored
for f in src-rgb.ppm src-grey.pgm src-p256.ppm src-bw.pbm src-p16.ppm; do
  b=${f%.*}
  b=${b#src-}
  convert $f tmp-z-$b.png && convert tmp-z-$b.png TIFF:im-z-$b.tif && add im-z-$b.tif 1 pil
done
convert src-rgba.png TIFF:im-z-rgba.tif && add im-z-rgba.tif 1 pil
convert src-rgb.ppm -depth 16 -compress Zip TIFF:im-z-rgb16.tif && add im-z-rgb16.tif 1 pil
convert src-rgba.png -depth 16 -compress Zip -define tiff:predictor=2 -endian MSB TIFF:im-z-rgba16-2.tif &&
  add im-z-rgba16-2.tif 1 pil
convert src-grey.pgm -depth 2 -compress Zip -define tiff:rows-per-strip=5 TIFF:im-z-grey2.tif && add im-z-grey2.tif 1 pil
convert src-p4.ppm -type palette -depth 2 -compress Zip -endian MSB TIFF:im-z-p4-2bit.tif && add im-z-p4-2bit.tif 1 pil
convert src-rgb.ppm -compress Zip -define tiff:predictor=2 -define tiff:rows-per-strip=7 -endian MSB TIFF:im-z-rgb2.tif &&
  add im-z-rgb2.tif 1 pil
for f in pil-bw pil-grey pil-p256 pil-rgb; do add $f-tiff_adobe_deflate.tif 1 pil; done
add pil-rgb-deflate32946.tif 1 pil
add pil-la-tiff_adobe_deflate.tif 1 pil
}

# --- ffmpeg's image writers in several pixel formats, raw2tiff, and Targa
# rows stored right to left -----------------------------------------------------
more_files() {
for f in monob:tiff gray:tiff pal8:tiff rgba:tiff monob:bmp pal8:bmp bgra:bmp monow:pcx pal8:pcx rgb24:pcx pal8:gif; do
  n=ff-${f%:*}.${f#*:}
  q ffmpeg -loglevel error -y -i src-rgb.ppm -pix_fmt ${f%:*} $n && add $n 1 pil
done
q ffmpeg -loglevel error -y -i src-bw.pbm -compression_algo packbits ff-bw-pb.tiff && add ff-bw-pb.tiff 1 pil
q ffmpeg -loglevel error -y -i src-grey.pgm -compression_algo deflate ff-grey-z.tiff && add ff-grey-z.tiff 1 pil
# raw2tiff from the bytes of the source pictures.
tail -c $((67 * 45 * 3)) src-rgb.ppm >tmp-rt-rgb.raw
tail -c $((61 * 33)) src-grey.pgm >tmp-rt-grey.raw
raw2tiff -w 67 -l 45 -b 3 -d byte -p rgb -c lzw:2 -M -r 3 tmp-rt-rgb.raw rt-rgb.tif && add rt-rgb.tif 1 pil
raw2tiff -w 61 -l 33 -b 1 -d byte -p miniswhite -c packbits tmp-rt-grey.raw rt-grey-mw.tif && add rt-grey-mw.tif 1 pil
# Origin at the bottom right: rows mirrored, as GraphicsMagick and netpbm
# show them (Pillow and ImageMagick ignore the right-to-left bit).
convert src-rgb.ppm -orient BottomRight TGA:im-rgb-br.tga && add im-rgb-br.tga 1 gm
convert src-p256.ppm -type palette -orient BottomRight -compress RLE TGA:im-p256-br.tga && add im-p256-br.tga 1 np
}

# The groups run side by side, each with its own part of the manifest.
groups="pillow_files libtiff_files deflate_files netpbm_files magick_files gm_files beyond_files refused_files gif_tool_files more_files"
pids=
for g in $groups; do
  (part=$g; $g) >/dev/null &
  pids="$pids $!"
done
for p in $pids; do wait $p; done
for g in $groups; do cat "part-$g.tsv"; done >manifest.tsv
rm -f tmp-* gb-*.txt part-*.tsv
"$py" "$here/corpus.py" oracle .
