"""A small FLIC (FLI and FLC) writer for the corpus: no peer tool writes
FLIC, so the files are built here chunk by chunk after the Autodesk
Animator formats and decoded by Pillow as the oracle."""
import struct


def i16(v):
    return struct.pack("<h", v)


def u16(v):
    return struct.pack("<H", v)


def chunk(kind, data):
    if len(data) & 1:
        data += b"\0"
    return struct.pack("<IH", 6 + len(data), kind) + data


def colours(pal, scale, first=0, count=None):
    """COLOR_256 (4) or COLOR_64 (11): one packet from entry `first`."""
    count = count or len(pal) // 3 - first
    body = pal[3 * first:3 * (first + count)]
    if scale == 64:
        body = bytes(v >> 2 for v in body)
    return chunk(11 if scale == 64 else 4, u16(1) + bytes([first, count & 255]) + bytes(body))


def brun(rows):
    """BYTE_RUN (15): repeat packets for runs of 3 or more, copies otherwise."""
    out = bytearray()
    for row in rows:
        packets, line, x = 0, bytearray(), 0
        while x < len(row):
            n = 1
            while x + n < len(row) and row[x + n] == row[x] and n < 127:
                n += 1
            if n >= 3:
                line += bytes([n, row[x]])
                x += n
            else:
                start = x
                while x < len(row) and x - start < 127 and not (x + 2 < len(row) and row[x] == row[x + 1] == row[x + 2]):
                    x += 1
                line += i16(-(x - start))[:1] + bytes(row[start:x])
            packets += 1
        out += bytes([packets & 255]) + line
    return chunk(15, bytes(out))


def changed_spans(prev, cur, limit):
    """(skip, start, end) of the changed stretches of a row."""
    spans, x, last = [], 0, 0
    while x < len(cur):
        if prev[x] == cur[x]:
            x += 1
            continue
        start = x
        while x < len(cur) and prev[x] != cur[x] and x - start < limit:
            x += 1
        spans.append((start - last, start, x))
        last = x
    return spans


def delta_fli(prev_rows, rows):
    """DELTA_FLI / LC (12): byte packets of changed lines."""
    changed = [y for y in range(len(rows)) if rows[y] != prev_rows[y]]
    if not changed:
        return chunk(12, u16(0) + u16(0))
    first, last = changed[0], changed[-1]
    out = bytearray(u16(first) + u16(last - first + 1))
    for y in range(first, last + 1):
        packets = bytearray()
        count = 0
        for skip, start, end in changed_spans(prev_rows[y], rows[y], 120):
            while skip > 255:
                packets += bytes([255, 0])
                count += 1
                skip -= 255
            seg = rows[y][start:end]
            if len(seg) >= 3 and len(set(seg)) == 1:
                packets += bytes([skip]) + i16(-len(seg))[:1] + bytes([seg[0]])
            else:
                packets += bytes([skip, len(seg)]) + bytes(seg)
            count += 1
        out += bytes([count]) + packets
    return chunk(12, bytes(out))


def delta_flc(prev_rows, rows):
    """DELTA_FLC / SS2 (7): word packets, line-skip words and the last-pixel
    word of odd widths."""
    width = len(rows[0])
    pairs = width // 2
    out, lines, skip_lines = bytearray(), 0, 0
    for y in range(len(rows)):
        prev, cur = prev_rows[y], rows[y]
        if prev == cur:
            skip_lines += 1
            continue
        if skip_lines:
            out += i16(-skip_lines)
            skip_lines = 0
        if width & 1 and prev[-1] != cur[-1]:
            out += u16(0x8000 | cur[-1])
        words_prev = [bytes(prev[2 * i:2 * i + 2]) for i in range(pairs)]
        words_cur = [bytes(cur[2 * i:2 * i + 2]) for i in range(pairs)]
        packets, count = bytearray(), 0
        for skip, start, end in changed_spans(words_prev, words_cur, 100):
            while skip > 127:  # a skip of 254 bytes with an empty copy
                packets += bytes([254, 0])
                count += 1
                skip -= 127
            seg = words_cur[start:end]
            if len(seg) >= 2 and len(set(seg)) == 1:
                packets += bytes([2 * skip]) + i16(-len(seg))[:1] + seg[0]
            else:
                packets += bytes([2 * skip, len(seg)]) + b"".join(seg)
            count += 1
        out += u16(count) + packets
        lines += 1
    return chunk(7, u16(lines) + bytes(out))


def flic(path, width, height, frames, fli=False):
    """frames: lists of chunks (bytes) per frame."""
    body = bytearray()
    for chunks in frames:
        data = b"".join(chunks)
        body += struct.pack("<IHH8x", 16 + len(data), 0xF1FA, len(chunks)) + data
    header = struct.pack("<IHHHHHHI", 128 + len(body), 0xAF11 if fli else 0xAF12, len(frames), width, height, 8, 3,
                         5 if fli else 70)
    header += b"\0" * (128 - len(header))
    with open(path, "wb") as f:
        f.write(header + body)


def make_all(out):
    import os
    w, h = 37, 23

    def picture(seed):
        return [bytearray(((x // 4 + y // 3 + seed) * 7 + (x * y) % 5) & 255 for x in range(w)) for y in range(h)]

    def edit(rows, seed):
        rows = [bytearray(r) for r in rows]
        for y in range(seed % 5, h, 3):
            for x in range(seed % 7, w, 5 + seed % 3):
                rows[y][x] = (rows[y][x] + 40 + seed) & 255
        rows[h - 1][w - 1] ^= 0x55  # the last pixel of an odd width
        for x in range(3, 20):
            rows[seed % h][x] = 9  # a run of one value
        return rows

    pal = bytes((i * 3 + c * 85) & 255 for i in range(256) for c in range(3))
    pal2 = bytes((255 - i) & 255 for i in range(256) for c in range(3))
    f1 = picture(0)
    f2 = edit(f1, 1)
    f3 = edit(f2, 2)
    f4 = picture(5)
    f6 = edit([bytearray(w) for _ in range(h)], 3)
    flat = lambda rows: b"".join(bytes(r) for r in rows)
    # FLC: colours, byte run, word deltas, a copy, a black frame, a postage
    # stamp, and a delta from black.
    flic(os.path.join(out, "fl-anim.flc"), w, h, [
        [colours(pal, 256), brun(f1)],
        [delta_flc(f1, f2)],
        [delta_flc(f2, f3)],
        [chunk(16, flat(f4))],
        [chunk(13, b""), colours(pal, 256, 0, 1)],  # Pillow wants 4 more bytes behind a chunk
        [chunk(18, u16(2) + u16(2) + u16(1) + b"\1\2\3\4"), delta_flc([bytearray(w) for _ in range(h)], f6)],
    ])
    # FLI: 64-level colours, byte run and byte deltas.
    flic(os.path.join(out, "fl-anim.fli"), w, h, [
        [colours(pal, 64), brun(f1)],
        [delta_fli(f1, f2)],
        [delta_fli(f2, f3)],
        [delta_fli(f3, f3)],
    ], fli=True)
    # Palette changes after the first frame (Pillow ignores them; ffmpeg is
    # the oracle). Even width: ffmpeg puts the last-pixel word of an odd
    # width into its row padding. Components are multiples of 4 so that
    # 64-level colours need no rounding rule (ffmpeg fills the low bits).
    e = [r[:36] for r in f1], [r[:36] for r in f2], [r[:36] for r in f3]
    pal4 = bytes(v & 0xFC for v in pal)
    pal5 = bytes(v & 0xFC for v in pal2)
    flic(os.path.join(out, "fl-pal.flc"), 36, h, [
        [colours(pal4, 256), brun(e[0])],
        [colours(pal5, 256, 16, 32), delta_flc(e[0], e[1])],
        [colours(pal5, 64, 200, 56), delta_fli(e[1], e[2])],
    ])
    flic(os.path.join(out, "fl-pal.fli"), 36, h, [
        [colours(pal4, 64), brun(e[0])],
        [colours(pal5, 64, 100, 20), delta_fli(e[0], e[1])],
        [colours(pal5, 64, 0, 256)],
    ], fli=True)
    # A 320-wide animation: the byte-run and delta lines of long rows.
    W = 320
    g1 = [bytearray((x // 9 + y) & 255 for x in range(W)) for y in range(8)]
    g2 = [bytearray(r) for r in g1]
    for y in range(0, 8, 2):
        g2[y][300:318] = bytes([77]) * 18
        g2[y][5] = 1
    flic(os.path.join(out, "fl-wide.flc"), W, 8, [[colours(pal, 256), brun(g1)], [delta_flc(g1, g2)],
                                                 [delta_fli(g2, g1)]])
