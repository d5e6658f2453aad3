"""Source pictures, Pillow-written files and the oracle decodes of the peer
corpus (see make_corpus.sh). Run with the Python that has Debian's Pillow.

  corpus.py sources DIR   writes the source pictures and the Pillow files
  corpus.py oracle DIR    decodes every page listed in DIR/manifest.tsv
"""
import io
import os
import struct
import subprocess
import sys

from PIL import Image, ImageDraw

import flic


def lcg(seed):
    while True:
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        yield seed >> 16


def rgb_picture(w, h):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1), (x * y * 7 + x + 3 * y) & 255)
    d = ImageDraw.Draw(im)
    d.ellipse((w // 5, h // 5, w * 3 // 4, h * 4 // 5), outline=(250, 10, 30), width=3)
    d.line((0, h - 1, w - 1, 0), fill=(0, 0, 0))
    return im


def palette_picture(w, h, colours, seed):
    rnd = lcg(seed)
    pal = []
    for i in range(colours):
        pal += [next(rnd) & 255, next(rnd) & 255, next(rnd) & 255]
    pal[0:3] = [0, 0, 0]
    pal[3:6] = [255, 255, 255]
    im = Image.new("P", (w, h))
    im.putpalette(pal + [0] * (768 - len(pal)))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x // 3) * 5 + (y // 2) * 3 + (next(rnd) & 1)) % colours
    return im


def grey_picture(w, h):
    im = Image.new("L", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x * 4 + y * 3) & 255
    return im


def bw_picture(w, h, seed):
    """Text-like strokes on white: long white runs, short black ones."""
    rnd = lcg(seed)
    im = Image.new("1", (w, h), 1)
    d = ImageDraw.Draw(im)
    for _ in range(max(4, w * h // 900)):
        x, y = next(rnd) % w, next(rnd) % h
        d.rectangle((x, y, x + next(rnd) % 40, y + next(rnd) % 3), fill=0)
    for y in range(0, h, 17):
        for x in range(next(rnd) % 9, w, 11):
            d.line((x, y, x + 4, y + 6), fill=0)
    im.putpixel((0, 0), 0)
    im.putpixel((w - 1, h - 1), 0)
    return im


KEYS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"


def gif_spec(screen, images, global_map=None, head=""):
    """A gifbuild description. images: dicts with w, h, and optional left,
    top, interlaced, map (list of RGB), pre (extension text before it)."""
    def table(colours):
        rows = ["\tsort flag off"]
        rows += ["\trgb %03d %03d %03d is %s" % (r, g, b, KEYS[i]) for i, (r, g, b) in enumerate(colours)]
        return "\n".join(rows) + "\nend\n"

    text = "screen width %d\nscreen height %d\nscreen colors %d\nscreen background 0\npixel aspect byte 0\n" % (
        screen[0], screen[1], len(global_map or images[0]["map"]))
    if global_map:
        text += "screen map\n" + table(global_map)
    text += head
    for n, im in enumerate(images):
        colours = len(im.get("map") or global_map)
        text += "\nimage # %d\nimage left %d\nimage top %d\n" % (n + 1, im.get("left", 0), im.get("top", 0))
        if im.get("interlaced"):
            text += "image interlaced\n"
        if im.get("map"):
            text += "image map\n" + table(im["map"])
        text += "image bits %d by %d\n" % (im["w"], im["h"])
        for y in range(im["h"]):
            text += "".join(KEYS[(x * 3 + y * 5 + n) % colours] for x in range(im["w"])) + "\n"
        text += im.get("post", "")
    return text


def gif_specs(out):
    rnd = lcg(77)
    colours = lambda n: [(next(rnd) & 255, next(rnd) & 255, next(rnd) & 255) for _ in range(n)]
    c4, c16, c32 = colours(4), colours(16), colours(32)
    bw, wb, red0 = [(0, 0, 0), (255, 255, 255)], [(255, 255, 255), (0, 0, 0)], [(200, 0, 0), (0, 0, 90)]
    specs = {
        "gb-local": gif_spec((7, 5), [dict(w=7, h=5, map=c4)]),
        "gb-local-over": gif_spec((9, 6), [dict(w=9, h=6, map=c16)], global_map=bw),
        "gb-local32": gif_spec((33, 7), [dict(w=33, h=7, map=c32)], global_map=c4),
        "gb-local2-white0": gif_spec((10, 3), [dict(w=10, h=3, map=wb)], global_map=c4),
        "gb-global-white0": gif_spec((11, 4), [dict(w=11, h=4)], global_map=wb),
        "gb-global-red0": gif_spec((11, 4), [dict(w=11, h=4)], global_map=red0),
        "gb-offset": gif_spec((20, 10), [dict(w=7, h=5, left=3, top=2)], global_map=c16),
        "gb-ext": gif_spec((6, 4), [dict(w=6, h=4, post="")], global_map=c16,
                           head="netscape loop 0\ncomment\nmade by gifbuild\nend\n"),
        "gb-two": gif_spec((5, 5), [dict(w=5, h=5), dict(w=5, h=5, map=c4)], global_map=c16),
    }
    for h in (1, 2, 3, 4, 5, 9, 17):
        specs["gb-interlaced-%d" % h] = gif_spec((5, h), [dict(w=5, h=h, interlaced=True)], global_map=c16)
    for name, text in specs.items():
        with open(os.path.join(out, name + ".txt"), "w") as f:
            f.write(text)


def bmp_os2v2(path, im, bits):
    """An OS/2 2.0 bitmap with the full 64-byte header, uncompressed."""
    w, h = im.size
    if bits == 24:
        pal, rgb = b"", im.convert("RGB")
        rows = [b"".join(bytes(rgb.getpixel((x, y))[::-1]) for x in range(w)) for y in range(h)]
    else:
        p = im.getpalette()[:3 << bits]
        p += [0] * ((3 << bits) - len(p))
        pal = b"".join(bytes([p[3 * i + 2], p[3 * i + 1], p[3 * i], 0]) for i in range(1 << bits))
        rows = []
        for y in range(h):
            v = [im.getpixel((x, y)) for x in range(w)]
            if bits == 8:
                rows.append(bytes(v))
            elif bits == 4:
                rows.append(bytes(v[i] << 4 | (v[i + 1] if i + 1 < w else 0) for i in range(0, w, 2)))
            else:
                rows.append(bytes(sum((v[i + k] & 1) << (7 - k) for k in range(8) if i + k < w) for i in range(0, w, 8)))
    stride = (len(rows[0]) + 3) & ~3
    data = b"".join(r + b"\0" * (stride - len(r)) for r in reversed(rows))
    offset = 14 + 64 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 64, w, h, 1, bits, 0, len(data), 0, 0, 0, 0) + b"\0" * 24
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + pal + data)


def bmp_rle(path, index_rows, palette, bits, deltas=False, top_down=False):
    """A Windows bitmap with RLE8 or RLE4 data (no peer tool writes RLE4):
    encoded runs, absolute runs, end-of-line escapes before the row end and,
    with `deltas`, delta escapes over pixels left at index 0 (the start of a
    row, and whole blank rows). `top_down` stores the top row first under a
    negative height, as Pillow and ImageMagick read it."""
    w, h = len(index_rows[0]), len(index_rows)
    rows = list(index_rows) if top_down else list(reversed(index_rows))  # bottom row first
    data = bytearray()

    def run_length(row, x, end):
        n = 1
        while x + n < end and n < 255 and row[x + n] == row[x + (n & 1 if bits == 4 else 0)]:
            n += 1
        return n

    def encode(row, x, end):
        while x < end:
            n = run_length(row, x, end)
            if n >= 3 or end - x < 3:
                second = row[x + 1] if bits == 4 and x + 1 < end else 0
                data.extend([n, row[x] << 4 | second if bits == 4 else row[x]])
                x += n
                continue
            start = x
            while x < end and x - start < 255 and (x == start or run_length(row, x, end) < 4):
                x += 1
            x = max(x, min(start + 3, end))
            vals = row[start:x]
            if len(vals) < 3:
                for v in vals:
                    data.extend([1, v << 4 if bits == 4 else v])
                continue
            if bits == 8:
                body = bytes(vals)
            else:
                body = bytes(vals[i] << 4 | (vals[i + 1] if i + 1 < len(vals) else 0) for i in range(0, len(vals), 2))
            data.extend([0, len(vals)])
            data.extend(body + (b"\0" if len(body) & 1 else b""))

    y = 0
    while y < h:
        row = rows[y]
        end = len(row)
        while end and row[end - 1] == 0:
            end -= 1  # trailing zeros are left to the end-of-line escape
        x = 0
        if deltas and end > 6 and not any(row[:4]):
            data.extend([0, 2, 4, 0])
            x = 4
        encode(row, x, end)
        y += 1
        blank = 0
        while deltas and y + blank < h - 1 and not any(rows[y + blank]):
            blank += 1
        if y >= h:
            break
        data.extend([0, 0])
        if blank:
            data.extend([0, 2, 0, blank])
            y += blank
    data.extend([0, 1])
    colours = 1 << bits
    pal = bytearray()
    for i in range(colours):
        r, g, b = palette[3 * i:3 * i + 3] if 3 * i + 2 < len(palette) else (0, 0, 0)
        pal += bytes([b, g, r, 0])
    offset = 14 + 40 + len(pal)
    header = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, 1 if bits == 8 else 2, len(data), 2835,
                       2835, colours, 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + data)


def bmp_v5_top_down(path, v3_path):
    """An uncompressed Windows bitmap with the 124-byte (V5) header, its rows
    top row first under a negative height, made from a 40-byte-header file."""
    b = open(v3_path, "rb").read()
    offset, size, w, h = struct.unpack_from("<IIii", b, 10)
    bits = struct.unpack_from("<H", b, 28)[0]
    stride = (w * bits + 31) // 32 * 4
    pal = b[14 + size:offset]
    rows = [b[offset + y * stride:offset + (y + 1) * stride] for y in range(h)]
    info = struct.pack("<IiiHH", 124, w, -h, 1, bits) + b[30:54] + b"\0" * 16 + b"BGRs" + b"\0" * 64
    data = b"".join(reversed(rows))
    start = 14 + 124 + len(pal)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", start + len(data), 0, 0, start) + info + pal + data)


def retag_compression(path, src, value):
    """Copies a little-endian single-page TIFF with its Compression tag set to value."""
    data = bytearray(open(src, "rb").read())
    ifd = struct.unpack_from("<I", data, 4)[0]
    for i in range(struct.unpack_from("<H", data, ifd)[0]):
        at = ifd + 2 + 12 * i
        if struct.unpack_from("<H", data, at)[0] == 259:
            struct.pack_into("<H", data, at + 8, value)
    open(path, "wb").write(bytes(data))


def sources(out):
    gif_specs(out)
    flic.make_all(out)
    j = lambda name: os.path.join(out, name)
    rgb = rgb_picture(67, 45)
    rgb.save(j("src-rgb.ppm"))
    rgba = rgb.convert("RGBA")
    rgba.putalpha(Image.linear_gradient("L").resize(rgb.size))  # alpha 0 at the top to 255 at the bottom
    rgba.save(j("src-rgba.png"))
    rgb_picture(200, 150).save(j("src-rgb-big.ppm"))
    p256 = palette_picture(97, 61, 200, 7)
    p256.convert("RGB").save(j("src-p256.ppm"))
    p16 = palette_picture(53, 31, 16, 11)
    p16.convert("RGB").save(j("src-p16.ppm"))
    palette_picture(23, 9, 8, 5).convert("RGB").save(j("src-p8.ppm"))
    p4 = palette_picture(19, 13, 4, 3)
    p4.convert("RGB").save(j("src-p4.ppm"))
    grey = grey_picture(61, 33)
    grey.save(j("src-grey.pgm"))
    grey16 = grey.point(lambda v: v // 16)
    grey16.save(j("src-grey16.pgm"))  # re-read below with maxval 15 by netpbm
    bw = bw_picture(75, 41, 5)
    bw.save(j("src-bw.pbm"))
    fax = bw_picture(1728, 64, 9)
    fax.save(j("src-fax.pbm"))
    bw_picture(1728, 40, 13).save(j("src-fax2.pbm"))
    bw_picture(1728, 1100, 17).save(j("src-fax-std.pbm"))  # a standard-resolution page
    bw_picture(2432, 30, 19).save(j("src-b4.pbm"))
    bw_picture(1729, 21, 23).save(j("src-1729.pbm"))
    runs = Image.new("1", (3456, 12), 1)  # runs past the 2560 make-up codes
    d = ImageDraw.Draw(runs)
    d.line((0, 1, 3455, 1), fill=0)
    d.line((7, 3, 2607, 3), fill=0)
    d.line((3000, 5, 3455, 5), fill=0)
    d.line((1, 7, 1, 7), fill=0)
    d.line((1792, 9, 1792 + 2561, 9), fill=0)
    runs.save(j("src-runs.pbm"))
    bw_picture(1, 1, 1).save(j("src-1x1.pbm"))
    rgb_picture(3, 2).save(j("src-3x2.ppm"))
    rgb_picture(255, 1).save(j("src-255x1.ppm"))

    rows16 = [[p16.getpixel((x, y)) for x in range(p16.width)] for y in range(p16.height)]
    rows256 = [[p256.getpixel((x, y)) for x in range(p256.width)] for y in range(p256.height)]
    for y in range(3, 6):  # blank rows for the delta escapes, and rows ending in zeros
        rows16[y] = [0] * p16.width
        rows256[y] = [0] * p256.width
    for y in range(8, 12):
        rows16[y][40:] = [0] * (p16.width - 40)
        rows256[y][:9] = [0] * 9
    bmp_rle(j("py-rle4.bmp"), rows16, p16.getpalette()[:48], 4)
    bmp_rle(j("py-rle4-delta.bmp"), rows16, p16.getpalette()[:48], 4, deltas=True)
    bmp_rle(j("py-rle8-delta.bmp"), rows256, p256.getpalette(), 8, deltas=True)
    bmp_rle(j("py-rle8-top.bmp"), rows256, p256.getpalette(), 8, top_down=True)

    bw2 = bw.convert("P")
    bw2.putpalette([0, 0, 0, 255, 255, 255])
    bmp_os2v2(j("py-os2v2-1.bmp"), bw2, 1)
    bmp_os2v2(j("py-os2v2-4.bmp"), p16, 4)
    bmp_os2v2(j("py-os2v2-8.bmp"), p256, 8)
    bmp_os2v2(j("py-os2v2-24.bmp"), rgb, 24)

    # Pillow's own writers.
    bw.save(j("pil-bw.bmp"))
    bw_picture(1, 1, 1).save(j("pil-1x1.bmp"))
    bw_picture(32767, 6, 3).save(j("pil-wide.tif"), compression="group4")  # the widest 1-bit page
    bw_picture(1, 300, 3).save(j("pil-1x300.tif"))
    rgb_picture(9, 1).save(j("pil-9x1.bmp"))
    black = Image.new("P", (5, 3), 7)  # an all-black palette
    black.putpalette([0] * 768)
    black.save(j("pil-black-p256.bmp"))
    rgb_picture(255, 1).quantize(200).save(j("pil-255x1.gif"))
    rgb_picture(3, 2).quantize(2).save(j("pil-3x2.gif"))
    p256.save(j("pil-p256.bmp"))
    grey.save(j("pil-grey.bmp"))
    rgb.save(j("pil-rgb.bmp"))
    p16.save(j("pil-p16.bmp"))
    for name in ("bw", "p16", "p256", "rgb"):
        bmp_v5_top_down(j("py-v5-top-%s.bmp" % name), j("pil-%s.bmp" % name))
    bw.save(j("pil-bw.pcx"))
    p256.save(j("pil-p256.pcx"))
    grey.save(j("pil-grey.pcx"))
    rgb.save(j("pil-rgb.pcx"))
    for comp in ("raw", "tiff_lzw", "packbits", "group4", "tiff_ccitt", "group3", "tiff_adobe_deflate"):
        bw.save(j("pil-bw-%s.tif" % comp), compression=comp)
    fax.save(j("pil-fax-g4.tif"), compression="group4", dpi=(204, 196))
    for comp in ("raw", "tiff_lzw", "packbits", "tiff_adobe_deflate"):
        grey.save(j("pil-grey-%s.tif" % comp), compression=comp)
        p256.save(j("pil-p256-%s.tif" % comp), compression=comp)
        rgb.save(j("pil-rgb-%s.tif" % comp), compression=comp)
    rgb.save(j("pil-rgb-be.tif"), tiffinfo={}, compression="raw")
    # Deflate under the older code 32946, which Pillow no longer writes.
    retag_compression(j("pil-rgb-deflate32946.tif"), j("pil-rgb-tiff_adobe_deflate.tif"), 32946)
    bw.save(j("pil-multi.tif"), save_all=True, append_images=[grey, rgb, p256])
    p256.save(j("pil-p256.gif"))
    p256.save(j("pil-p256-i.gif"), interlace=1)
    p16.save(j("pil-p16.gif"))
    p4.save(j("pil-p4.gif"))
    bw.save(j("pil-bw.gif"))
    grey.save(j("pil-grey.gif"))
    rgb.quantize(64).save(j("pil-q64-i.gif"), interlace=1, comment=b"pillow comment")
    p256.save(j("pil-p256-opt.gif"), optimize=True)
    palette_picture(29, 11, 3, 9).save(j("pil-p3.gif"))
    palette_picture(29, 11, 7, 9).save(j("pil-p7.gif"), optimize=True)
    rgba = rgb.convert("RGBA")
    rgba.putpixel((3, 3), (9, 9, 9, 0))
    rgba.save(j("pil-transparent.gif"))
    p256.save(j("pil-p256.tga"))
    p256.save(j("pil-p256-id.tga"), id_section=b"corpus image id")
    p256.save(j("pil-p256-rle.tga"), compression="tga_rle")
    rgb.save(j("pil-rgb.tga"))
    rgb.save(j("pil-rgb-rle.tga"), compression="tga_rle")
    rgb.save(j("pil-rgb-top.tga"), orientation=1)
    p256.save(j("pil-p256-top.tga"), orientation=1)
    p256.save(j("pil-p256-rle-top.tga"), compression="tga_rle", orientation=1)
    grey.save(j("pil-grey-rle-top.tga"), compression="tga_rle", orientation=1)
    rgb.save(j("pil-rgb-rle-top.tga"), compression="tga_rle", orientation=1)
    rgb.convert("RGBA").save(j("pil-rgba.tga"))
    rgb.convert("RGBA").save(j("pil-rgba-rle.tga"), compression="tga_rle")
    grey.save(j("pil-grey.tga"))
    grey.save(j("pil-grey-rle.tga"), compression="tga_rle")
    rgb.convert("RGBA").save(j("rf-rgba-pil.tif"))
    rgb.convert("LA").save(j("pil-la.tga"))
    rgb.convert("LA").save(j("pil-la-rle.tga"), compression="tga_rle")
    grey.convert("I;16").save(j("pil-i16.tif"))
    rgb.convert("YCbCr").save(j("rf-ycbcr-pil.tif"))
    rgb.convert("LA").save(j("pil-la.tif"))
    rgb.convert("LA").save(j("pil-la-tiff_adobe_deflate.tif"), compression="tiff_adobe_deflate")
    rgba.save(j("pil-rgba.bmp"))
    p16.convert("PA").save(j("pil-pa.tif"), compression="tiff_lzw")  # palette and alpha
    rgb.convert("RGBX").save(j("pil-rgbx.tif"), compression="packbits")  # a fourth sample, not alpha
    bw.save(j("pil-bw-1bit.tga"))
    bw.save(j("rf-1bit-rle-pil.tga"), compression="tga_rle")  # which Pillow cannot read back


NETPBM = {"bmp": "bmptopnm", "gif": "giftopnm", "pcx": "pcxtoppm", "tga": "tgatoppm", "tif": "tifftopnm"}


def oracle(out):
    """Writes NAME.pN.ORACLE.ppm for every page of every manifest entry, decoded by
    the entry's oracle: Pillow ('pil'), ImageMagick's convert ('im') or
    netpbm ('np'), GraphicsMagick ('gm'), ffmpeg ('ff') or libtiff's RGBA
    reading ('lt', through tiff2rgba); entries of oracle 'none' are refused
    files and get no decode."""
    failures = 0
    for line in open(os.path.join(out, "manifest.tsv")):
        name, pages, who = line.split("\t")[:3]
        path = os.path.join(out, name)
        if who == "none":  # refused by design, nothing to compare
            continue
        if who == "ff":  # all frames at once
            pattern = os.path.join(out, name + ".p%d.ff.ppm")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", path, "-f", "image2", "-pix_fmt", "rgb24", pattern],
                           check=True)
            continue
        for p in range(int(pages)):
            dest = os.path.join(out, "%s.p%d.%s.ppm" % (name, p + 1, who))
            try:
                if who == "pil":
                    im = Image.open(path)
                    im.seek(p)
                    im.convert("RGB").save(dest)
                elif who == "np":
                    pnm = subprocess.run([NETPBM[name.rsplit(".", 1)[1]], path], check=True, capture_output=True)
                    Image.open(io.BytesIO(pnm.stdout)).convert("RGB").save(dest)
                elif who == "lt":  # single-page TIFFs
                    rgba = dest + ".tif"
                    subprocess.run(["tiff2rgba", "-n", path, rgba], check=True)
                    Image.open(rgba).convert("RGB").save(dest)
                elif who == "gm":
                    subprocess.run(["gm", "convert", "%s[%d]" % (path, p), "-depth", "8", "ppm:" + dest], check=True)
                else:
                    subprocess.run(["convert", "%s[%d]" % (path, p), "-depth", "8", "ppm:" + dest], check=True)
            except Exception as e:  # reported; the test fails on the missing file
                failures += 1
                print("oracle failed on %s page %d: %s" % (name, p + 1, e), file=sys.stderr)
    return failures


if __name__ == "__main__":
    if sys.argv[1] == "sources":
        sources(sys.argv[2])
    else:
        sys.exit(1 if oracle(sys.argv[2]) else 0)

