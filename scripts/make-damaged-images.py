#!/usr/bin/env python3
"""Writes small PNG, JPEG and GIF files for testing image decoders.

    make-damaged-images.py OUTDIR            damaged files (the fuzz seed corpus)
    make-damaged-images.py --valid OUTDIR    valid files of many kinds (test fixtures)

Only the standard library is used: the encoders below are deliberately plain,
so that every byte of every file is under this script's control and the
output is the same on every machine.
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Pictures


def rng(seed):
    """A small deterministic pseudo-random byte stream (xorshift32)."""
    state = seed & 0xFFFFFFFF or 1
    while True:
        state ^= (state << 13) & 0xFFFFFFFF
        state ^= state >> 17
        state ^= (state << 5) & 0xFFFFFFFF
        yield state & 0xFF


def picture(width, height, seed=1):
    """RGBA samples 0..255: gradients with some noise and a transparent corner."""
    noise = rng(seed)
    pixels = []
    for y in range(height):
        row = []
        for x in range(width):
            r = (x * 255 // max(1, width - 1) + next(noise) // 8) & 0xFF
            g = (y * 255 // max(1, height - 1)) & 0xFF
            b = ((x + y) * 37 + next(noise) // 4) & 0xFF
            a = 255 if x + y > 3 else (x + y) * 60
            row.append((r, g, b, a))
        pixels.append(row)
    return pixels


# ---------------------------------------------------------------------------
# PNG


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_samples(samples, bit_depth):
    if bit_depth == 8:
        return bytes(samples)
    if bit_depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << bit_depth) | s
        bits += bit_depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def filter_rows(rows, bytes_per_pixel, first_filter=0):
    """Applies all five PNG filter types in turn, so decoders undo each."""
    out = bytearray()
    previous = bytes(len(rows[0])) if rows else b""
    for index, row in enumerate(rows):
        kind = (first_filter + index) % 5
        out.append(kind)
        for i, value in enumerate(row):
            left = row[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            up = previous[i]
            upper_left = previous[i - bytes_per_pixel] if i >= bytes_per_pixel else 0
            if kind == 0:
                predictor = 0
            elif kind == 1:
                predictor = left
            elif kind == 2:
                predictor = up
            elif kind == 3:
                predictor = (left + up) // 2
            else:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
            out.append((value - predictor) & 0xFF)
        previous = row
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(width, height, colour_type, bit_depth, samples, interlace=False, palette=None, trns=None,
        extra=(), compress_level=9):
    """samples(x, y) gives the tuple of channel values for one pixel."""
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour_type]
    bpp = max(1, channels * bit_depth // 8)

    def raw_rows(xs, ys):
        return [pack_samples([v for x in xs for v in samples(x, y)], bit_depth) for y in ys]

    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            xs, ys = range(x0, width, dx), range(y0, height, dy)
            if len(xs) and len(ys):
                data += filter_rows(raw_rows(xs, ys), bpp, x0 + y0)
    else:
        data = filter_rows(raw_rows(range(width), range(height)), bpp)

    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 1 if interlace else 0))
    for kind, payload in extra:
        out += chunk(kind, payload)
    if palette is not None:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    out += chunk(b"IDAT", zlib.compress(data, compress_level))
    out += chunk(b"IEND", b"")
    return out


def png_suite():
    """A set covering every PNG colour type and bit depth, tRNS, interlacing."""
    files = {}
    w, h = 19, 13
    pic = picture(w, h, 7)

    def grey(x, y, depth):
        return ((pic[y][x][0] + pic[y][x][1]) // 2) >> (8 - depth) if depth <= 8 else \
               ((pic[y][x][0] << 8) | pic[y][x][1])

    def wide(v, w2):
        return (v << 8) | w2

    for interlace in (False, True):
        suffix = "-interlaced" if interlace else ""
        for depth in (1, 2, 4, 8, 16):
            files["grey%d%s.png" % (depth, suffix)] = png(w, h, 0, depth, lambda x, y, d=depth: (grey(x, y, d),), interlace)
        files["rgb8%s.png" % suffix] = png(w, h, 2, 8, lambda x, y: pic[y][x][:3], interlace)
        files["rgb16%s.png" % suffix] = png(w, h, 2, 16, lambda x, y: tuple(wide(c, x * 9 + y) for c in pic[y][x][:3]), interlace)
        files["greyalpha8%s.png" % suffix] = png(w, h, 4, 8, lambda x, y: (pic[y][x][1], pic[y][x][3]), interlace)
        files["greyalpha16%s.png" % suffix] = png(w, h, 4, 16, lambda x, y: (wide(pic[y][x][1], x), wide(pic[y][x][3], y)), interlace)
        files["rgba8%s.png" % suffix] = png(w, h, 6, 8, lambda x, y: pic[y][x], interlace)
        files["rgba16%s.png" % suffix] = png(w, h, 6, 16, lambda x, y: tuple(wide(c, 200 - x) for c in pic[y][x]), interlace)
        for depth in (1, 2, 4, 8):
            count = 1 << depth
            palette = [((i * 97) & 0xFF, (i * 53 + 20) & 0xFF, (255 - i * 29) & 0xFF) for i in range(count)]
            index = lambda x, y, c=count: ((x * 3 + y * 5) ^ (x * y)) % c
            files["palette%d%s.png" % (depth, suffix)] = png(w, h, 3, depth, lambda x, y, f=index: (f(x, y),), interlace, palette)
            alphas = bytes((i * 80) & 0xFF for i in range(max(1, count // 2)))
            files["palette%d-trns%s.png" % (depth, suffix)] = png(w, h, 3, depth, lambda x, y, f=index: (f(x, y),), interlace, palette, alphas)
        files["grey8-trns%s.png" % suffix] = png(w, h, 0, 8, lambda x, y: (grey(x, y, 8) & 0xF0,), interlace, trns=struct.pack(">H", 0x40))
        files["grey16-trns%s.png" % suffix] = png(w, h, 0, 16, lambda x, y: ((x & 3) * 0x1111,), interlace, trns=struct.pack(">H", 0x2222))
        files["grey2-trns%s.png" % suffix] = png(w, h, 0, 2, lambda x, y: ((x + y) & 3,), interlace, trns=struct.pack(">H", 1))
        files["rgb8-trns%s.png" % suffix] = png(w, h, 2, 8, lambda x, y: (x & 1 and 255, 0, y & 1 and 255), interlace, trns=struct.pack(">HHH", 255, 0, 0))
        files["rgb16-trns%s.png" % suffix] = png(w, h, 2, 16, lambda x, y: ((x & 1) * 65535, 0, 7), interlace, trns=struct.pack(">HHH", 65535, 0, 7))

    for size in ((1, 1), (1, 9), (9, 1), (33, 2)):
        p = picture(*size, seed=size[0] * 31 + size[1])
        files["rgba8-%dx%d.png" % size] = png(size[0], size[1], 6, 8, lambda x, y, p=p: p[y][x])
        files["rgba8-%dx%d-interlaced.png" % size] = png(size[0], size[1], 6, 8, lambda x, y, p=p: p[y][x], True)

    # Ancillary chunks that both decoders must ignore for the pixels.
    extra = [(b"gAMA", struct.pack(">I", 45455)), (b"sBIT", b"\x05\x06\x05"), (b"tEXt", b"Comment\x00made for tests"),
             (b"pHYs", struct.pack(">IIB", 2835, 2835, 1)), (b"zTXt", b"Note\x00\x00" + zlib.compress(b"hello" * 50))]
    files["rgb8-ancillary.png"] = png(w, h, 2, 8, lambda x, y: pic[y][x][:3], extra=extra)
    files["rgb8-split-idat.png"] = split_idat(png(w, h, 2, 8, lambda x, y: pic[y][x][:3]), 7)
    return files


def split_idat(data, piece):
    """Rewrites a PNG with its IDAT data spread over many small IDAT chunks."""
    chunks = parse_png(data)
    idat = b"".join(payload for kind, payload in chunks if kind == b"IDAT")
    out = b"\x89PNG\r\n\x1a\n"
    for kind, payload in chunks:
        if kind == b"IDAT":
            if idat:
                for i in range(0, len(idat), piece):
                    out += chunk(b"IDAT", idat[i:i + piece])
                idat = b""
        else:
            out += chunk(kind, payload)
    return out


def parse_png(data):
    pos, chunks = 8, []
    while pos + 12 <= len(data):
        length = struct.unpack(">I", data[pos:pos + 4])[0]
        chunks.append((data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]))
        pos += 12 + length
    return chunks


def build_png(chunks):
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunk(kind, payload) for kind, payload in chunks)


# ---------------------------------------------------------------------------
# GIF


def lzw_encode(indices, min_code_size, clear_every=None):
    """GIF LZW with variable code width; optionally resets the table often."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    codes = []
    width = min_code_size + 1

    def reset():
        return {(i,): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    codes.append((clear, width))
    current = ()
    emitted = 0
    for index in indices:
        candidate = current + (index,)
        if candidate in table:
            current = candidate
            continue
        codes.append((table[current], width))
        emitted += 1
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        if (clear_every and emitted % clear_every == 0) or next_code == 4096:
            codes.append((clear, width))
            table, next_code, width = reset()
        current = (index,)
    if current:
        codes.append((table[current], width))
    codes.append((end, width))
    return pack_codes(codes)


def pack_codes(codes):
    out, acc, bits = bytearray(), 0, 0
    for code, width in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = b""
    for i in range(0, len(data), 255):
        piece = data[i:i + 255]
        out += bytes([len(piece)]) + piece
    return out + b"\x00"


def gif(width, height, indices, palette, transparent=None, interlace=False, local_palette=None,
        frame=None, min_code_size=None, lzw=None, extra_frames=(), screen=None):
    """indices are in row order; interlaced files store them in pass order."""
    bits = max(1, (len(palette) - 1).bit_length())
    min_code_size = min_code_size or max(2, bits)
    sw, sh = screen or (width, height)
    out = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x80 | 0x70 | (bits - 1), 0, 0)
    out += b"".join(bytes(c) for c in palette) + bytes(3 * ((1 << bits) - len(palette)))
    if transparent is not None:
        out += b"!\xf9\x04" + struct.pack("<BHB", 1, 0, transparent) + b"\x00"
    out += b"!\xfe" + sub_blocks(b"test file")
    left, top = frame or (0, 0)
    flags = 0x40 if interlace else 0
    local = b""
    if local_palette is not None:
        lbits = max(1, (len(local_palette) - 1).bit_length())
        flags |= 0x80 | (lbits - 1)
        local = b"".join(bytes(c) for c in local_palette) + bytes(3 * ((1 << lbits) - len(local_palette)))
    out += b"," + struct.pack("<HHHHB", left, top, width, height, flags) + local
    if interlace:
        order = [y for start, step in ((0, 8), (4, 8), (2, 4), (1, 2)) for y in range(start, height, step)]
        indices = [indices[y * width + x] for y in order for x in range(width)]
    out += bytes([min_code_size]) + sub_blocks(lzw if lzw is not None else lzw_encode(indices, min_code_size))
    for more in extra_frames:
        out += more
    return out + b";"


def gif_suite():
    files = {}
    w, h = 23, 17
    pic = picture(w, h, 3)
    palette = [((i * 37) & 0xFF, (i * 91) & 0xFF, (i * 13 + 7) & 0xFF) for i in range(256)]
    indices = [(p[0] ^ p[1]) & 0xFF for row in pic for p in row]
    small = [((x // 3) + (y // 2)) % 4 for y in range(h) for x in range(w)]
    four = palette[:4]
    files["gif-opaque.gif"] = gif(w, h, indices, palette)
    files["gif-transparent.gif"] = gif(w, h, indices, palette, transparent=5)
    files["gif-interlaced.gif"] = gif(w, h, indices, palette, interlace=True)
    files["gif-interlaced-transparent.gif"] = gif(w, h, small, four, transparent=2, interlace=True)
    files["gif-4-colours.gif"] = gif(w, h, small, four)
    files["gif-local-palette.gif"] = gif(w, h, small, four, local_palette=[(255, 0, 0), (0, 255, 0), (9, 9, 9)])
    files["gif-frame-offset.gif"] = gif(w, h, small, four, frame=(5, 3), screen=(40, 30))
    files["gif-tall-1px.gif"] = gif(1, 9, [i % 4 for i in range(9)], four, interlace=True)
    files["gif-many-clears.gif"] = gif(w, h, indices, palette, lzw=lzw_encode(indices, 8, clear_every=5))
    second = b"," + struct.pack("<HHHHB", 0, 0, 2, 2, 0) + b"\x02" + sub_blocks(lzw_encode([1, 2, 3, 0], 2))
    files["gif-two-frames.gif"] = gif(w, h, small, four, extra_frames=[second])
    # One long run fills the LZW table, so the encoder restarts at 4096 codes.
    flat = [i // 997 % 3 for i in range(200 * 150)]
    files["gif-full-table.gif"] = gif(200, 150, flat, four)
    return files


# ---------------------------------------------------------------------------
# JPEG (baseline and progressive, Huffman coded, 4:4:4 or grey)

ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14,
          21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53,
          60, 61, 54, 47, 55, 62, 63]
LUMA_Q = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22,
          29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92, 49, 64, 78, 87, 103,
          121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_Q = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99,
            99, 99, 99, 99, 99] + [99] * 32
DC_LUMA = ([0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], list(range(12)))
DC_CHROMA = ([0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], list(range(12)))
AC_LUMA = ([0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D], bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738"
    "393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5"
    "a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa"))
AC_CHROMA = ([0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77], bytes.fromhex(
    "000102031104052131061241510761711322328108144291a1b1c109233352f0156272d10a162434e125f11718191a262728292a3536"
    "3738393a434445464748494a535455565758595a636465666768696a737475767778797a82838485868788898a92939495969798999aa2"
    "a3a4a5a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae2e3e4e5e6e7e8e9eaf2f3f4f5f6f7f8f9fa"))


def huffman_codes(table):
    counts, symbols = table
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.bits = bytearray(), 0, 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.bits += 1
            if self.bits == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc, self.bits = 0, 0

    def flush(self):
        if self.bits:
            self.put((1 << (8 - self.bits)) - 1, 8 - self.bits)
        return bytes(self.out)


def magnitude(value):
    size = abs(value).bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def fdct_quantise(block, quant):
    out = [0] * 64
    for v in range(8):
        for u in range(8):
            s = 0.0
            for y in range(8):
                for x in range(8):
                    s += block[y * 8 + x] * math.cos((2 * x + 1) * u * math.pi / 16) * math.cos((2 * y + 1) * v * math.pi / 16)
            cu = 1 / math.sqrt(2) if u == 0 else 1
            cv = 1 / math.sqrt(2) if v == 0 else 1
            out[v * 8 + u] = int(round(0.25 * cu * cv * s / quant[v * 8 + u]))
    return [out[ZIGZAG[k]] for k in range(64)]


def jpeg(width, height, samples, grey=False, progressive=False, restart=0, quality=75, flat=False):
    """samples(x, y) gives (r, g, b). Returns the file and the block data."""
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    luma = [max(1, min(255, (q * scale + 50) // 100)) for q in LUMA_Q]
    chroma = [max(1, min(255, (q * scale + 50) // 100)) for q in CHROMA_Q]
    comps = 1 if grey else 3
    bw, bh = (width + 7) // 8, (height + 7) // 8

    def component(c, x, y):
        r, g, b = samples(min(x, width - 1), min(y, height - 1))
        if c == 0:
            return 0.299 * r + 0.587 * g + 0.114 * b
        if c == 1:
            return -0.168736 * r - 0.331264 * g + 0.5 * b + 128
        return 0.5 * r - 0.418688 * g - 0.081312 * b + 128

    blocks = [[fdct_quantise([component(c, bx * 8 + i % 8, by * 8 + i // 8) - 128 for i in range(64)],
                             luma if c == 0 else chroma)
               for by in range(bh) for bx in range(bw)] for c in range(comps)]
    if flat:
        for c in range(comps):
            for block in blocks[c]:
                block[1:] = [0] * 63

    out = b"\xff\xd8" + b"\xff\xe0" + struct.pack(">H5sBBBHHBB", 16, b"JFIF\x00", 1, 1, 0, 1, 1, 0, 0)
    out += b"\xff\xdb" + struct.pack(">HB", 67, 0) + bytes(luma[ZIGZAG[k]] for k in range(64))
    if not grey:
        out += b"\xff\xdb" + struct.pack(">HB", 67, 1) + bytes(chroma[ZIGZAG[k]] for k in range(64))
    sof = b"\xff\xc2" if progressive else b"\xff\xc0"
    out += sof + struct.pack(">HBHHB", 8 + 3 * comps, 8, height, width, comps)
    for c in range(comps):
        out += bytes([c + 1, 0x11, 0 if c == 0 else 1])
    for cls, ident, table in ((0, 0, DC_LUMA), (1, 0, AC_LUMA), (0, 1, DC_CHROMA), (1, 1, AC_CHROMA))[:2 if grey else 4]:
        out += b"\xff\xc4" + struct.pack(">HB", 3 + 16 + len(table[1]), cls << 4 | ident) + bytes(table[0]) + bytes(table[1])
    if restart:
        out += b"\xff\xdd" + struct.pack(">HH", 4, restart)

    dc_codes = [huffman_codes(DC_LUMA), huffman_codes(DC_CHROMA)]
    ac_codes = [huffman_codes(AC_LUMA), huffman_codes(AC_CHROMA)]

    def sos(components, ss, se, ah=0, al=0):
        data = b"\xff\xda" + struct.pack(">HB", 6 + 2 * len(components), len(components))
        for c in components:
            data += bytes([c + 1, 0x00 if c == 0 else 0x11])
        return data + bytes([ss, se, ah << 4 | al])

    def put_dc(bits, c, diff):
        size, value = magnitude(diff)
        code = dc_codes[min(c, 1)][size]
        bits.put(*code)
        bits.put(value, size)

    def put_ac(bits, c, coefficients):
        table = ac_codes[min(c, 1)]
        run = 0
        for k, value in enumerate(coefficients):
            if value == 0:
                run += 1
                continue
            while run > 15:
                bits.put(*table[0xF0])
                run -= 16
            size, magnitude_bits = magnitude(value)
            bits.put(*table[run << 4 | size])
            bits.put(magnitude_bits, size)
            run = 0
        if run:
            bits.put(*table[0x00])

    if not progressive:
        out += sos(list(range(comps)), 0, 63)
        bits, previous = BitWriter(), [0] * comps
        for n in range(bw * bh):
            if restart and n and n % restart == 0:
                out += bits.flush() + bytes([0xFF, 0xD0 + (n // restart - 1) % 8])
                bits, previous = BitWriter(), [0] * comps
            for c in range(comps):
                put_dc(bits, c, blocks[c][n][0] - previous[c])
                previous[c] = blocks[c][n][0]
                put_ac(bits, c, blocks[c][n][1:])
        out += bits.flush()
    else:
        out += sos(list(range(comps)), 0, 0)
        bits, previous = BitWriter(), [0] * comps
        for n in range(bw * bh):
            for c in range(comps):
                put_dc(bits, c, blocks[c][n][0] - previous[c])
                previous[c] = blocks[c][n][0]
        out += bits.flush()
        bands = [(k, k, 1) for k in range(1, 64)] if flat else [(1, 5, 0), (6, 63, 0)]
        for c in range(comps):
            for ss, se, al in bands:
                out += sos([c], ss, se, 0, al)
                bits = BitWriter()
                for n in range(bw * bh):
                    put_ac(bits, c, [v >> al if v >= 0 else -((-v) >> al) for v in blocks[c][n][ss:se + 1]])
                out += bits.flush()
            if flat:
                # Refinement scans: every coefficient is zero, so each block is a
                # bare end-of-band with no correction bits.
                for ss, se, al in bands:
                    out += sos([c], ss, se, al, 0)
                    bits = BitWriter()
                    for n in range(bw * bh):
                        bits.put(*ac_codes[min(c, 1)][0x00])
                    out += bits.flush()
    return out + b"\xff\xd9"


def jpeg_suite():
    files = {}
    w, h = 29, 21
    pic = picture(w, h, 11)
    colour = lambda x, y: pic[y][x][:3]
    files["jpeg-baseline.jpg"] = jpeg(w, h, colour)
    files["jpeg-baseline-grey.jpg"] = jpeg(w, h, colour, grey=True)
    files["jpeg-progressive.jpg"] = jpeg(w, h, colour, progressive=True)
    files["jpeg-progressive-grey.jpg"] = jpeg(w, h, colour, grey=True, progressive=True)
    files["jpeg-restart.jpg"] = jpeg(w, h, colour, restart=2)
    files["jpeg-quality-95.jpg"] = jpeg(w, h, colour, quality=95)
    # 127 scans: one first and one refinement scan per AC coefficient.
    files["jpeg-progressive-127-scans.jpg"] = jpeg(16, 16, lambda x, y: (90, 90, 90), grey=True, progressive=True, flat=True)
    return files


# ---------------------------------------------------------------------------
# Damage


def flip_bits(data, start, count, seed):
    noise = rng(seed)
    out = bytearray(data)
    for _ in range(count):
        position = start + (next(noise) << 8 | next(noise)) % max(1, len(data) - start)
        out[position] ^= 1 << (next(noise) & 7)
    return bytes(out)


def find(data, marker):
    return data.index(marker)


def damaged():
    files = {}
    w, h = 24, 16
    pic = picture(w, h, 5)
    good_png = png(w, h, 6, 8, lambda x, y: pic[y][x])
    good_interlaced = png(w, h, 2, 8, lambda x, y: pic[y][x][:3], interlace=True)
    chunks = parse_png(good_png)
    idat = find(good_png, b"IDAT")

    def with_chunk(kind, payload):
        return build_png([(k, payload if k == kind else p) for k, p in chunks])

    files["png-truncated-in-idat.png"] = good_png[:idat + 40]
    files["png-truncated-in-ihdr.png"] = good_png[:20]
    files["png-interlaced-truncated.png"] = good_interlaced[:len(good_interlaced) // 2]
    files["png-no-iend.png"] = good_png[:-12]
    files["png-signature-only.png"] = good_png[:8]
    bad_crc = bytearray(good_png)
    bad_crc[idat + 4 + struct.unpack(">I", good_png[idat - 4:idat])[0]] ^= 0x55
    files["png-bad-idat-crc.png"] = bytes(bad_crc)
    bad_crc = bytearray(good_png)
    bad_crc[29] ^= 0xFF
    files["png-bad-ihdr-crc.png"] = bytes(bad_crc)
    files["png-bit-flips.png"] = flip_bits(good_png, idat + 4, 6, 99)
    files["png-bad-signature.png"] = b"\x88" + good_png[1:]
    files["png-huge-header.png"] = with_chunk(b"IHDR", struct.pack(">IIBBBBB", 65500, 65500, 8, 6, 0, 0, 0))
    files["png-wide-1bit-header.png"] = with_chunk(b"IHDR", struct.pack(">IIBBBBB", 10000, 10000, 1, 0, 0, 0, 0))
    files["png-zero-width.png"] = with_chunk(b"IHDR", struct.pack(">IIBBBBB", 0, 16, 8, 6, 0, 0, 0))
    files["png-bad-bit-depth.png"] = with_chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 3, 6, 0, 0, 0))
    files["png-bad-zlib.png"] = with_chunk(b"IDAT", bytes(next(rng(4)) for _ in range(60)))
    files["png-too-little-data.png"] = with_chunk(b"IDAT", zlib.compress(b"\x00" * (w * 4 + 1) * 3))
    files["png-too-much-data.png"] = with_chunk(b"IDAT", zlib.compress(b"\x00" * (w * 4 + 1) * (h + 9)))
    files["png-bad-filter-type.png"] = with_chunk(b"IDAT", zlib.compress(b"\x07" * (w * 4 + 1) * h))
    files["png-palette-without-plte.png"] = png(8, 8, 3, 8, lambda x, y: (x,))
    files["png-palette-index-out-of-range.png"] = png(8, 8, 3, 8, lambda x, y: (200,), palette=[(1, 2, 3)] * 4)
    files["png-trns-too-long.png"] = png(8, 8, 3, 2, lambda x, y: (1,), palette=[(1, 2, 3)] * 4, trns=bytes(9))
    files["png-huge-chunk-length.png"] = good_png[:33] + struct.pack(">I", 0x7FFFFFF0) + b"tEXt" + b"x" * 20
    files["png-many-text-chunks.png"] = build_png(chunks[:1] + [(b"tEXt", b"k\x00v")] * 1500 + chunks[1:])
    bomb = b"Bomb\x00\x00" + zlib.compress(b"\x00" * (12 * 1024 * 1024), 9)
    files["png-ztxt-bomb.png"] = build_png(chunks[:1] + [(b"zTXt", bomb)] + chunks[1:])
    files["png-idat-before-ihdr.png"] = build_png([chunks[1], chunks[0]] + chunks[2:])

    four = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255)]
    indices = [(x + y) % 4 for y in range(h) for x in range(w)]
    good_gif = gif(w, h, indices, four, transparent=1)
    image_start = good_gif.index(b",")
    files["gif-truncated-in-lzw.gif"] = good_gif[:image_start + 18]
    files["gif-truncated-in-header.gif"] = good_gif[:9]
    files["gif-truncated-before-image.gif"] = good_gif[:image_start]
    files["gif-no-trailer.gif"] = good_gif[:-1]
    files["gif-bit-flips.gif"] = flip_bits(good_gif, image_start + 11, 5, 7)
    # The 30-byte kind that asks other decoders for gigabytes.
    files["gif-huge-frame.gif"] = (b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(6)
                                   + b"," + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x02\x02\x4c\x01\x00;")
    files["gif-large-frame-tiny-data.gif"] = gif(9000, 9000, [], four, lzw=pack_codes([(4, 3), (0, 3), (5, 3)]))
    files["gif-zero-size-frame.gif"] = gif(0, 0, [], four, lzw=pack_codes([(4, 3), (5, 3)]))
    files["gif-no-image.gif"] = b"GIF89a" + struct.pack("<HHBBB", 4, 4, 0x80, 0, 0) + bytes(6) + b"!\xfe\x02hi\x00;"
    files["gif-no-palette.gif"] = (b"GIF89a" + struct.pack("<HHBBB", 2, 2, 0, 0, 0) + b"," + struct.pack("<HHHHB", 0, 0, 2, 2, 0)
                                   + b"\x02" + sub_blocks(lzw_encode([0, 1, 2, 3], 2)) + b";")
    files["gif-transparent-index-beyond-palette.gif"] = gif(w, h, indices, four, transparent=200)
    # LZW streams that break the rules.
    lzw_cases = {
        "code-beyond-table": [(4, 3), (1, 3), (7, 3), (7, 3), (5, 3)],
        "first-code-is-next-free": [(4, 3), (6, 3), (5, 3)],
        "no-clear-code": [(1, 3), (2, 3), (3, 3), (6, 3), (7, 3), (5, 3)],
        "no-end-code": [(4, 3)] + [(1, 3)] * 40,
        "only-clear-codes": [(4, 3)] * 200,
        "end-code-at-once": [(4, 3), (5, 3)],
        "table-overflow": [(4, 3), (1, 3)] + [(6 + i if i < 2 else 7, min(12, (i + 7).bit_length())) for i in range(5000)],
    }
    for name, codes in lzw_cases.items():
        files["gif-lzw-%s.gif" % name] = gif(w, h, [], four, lzw=pack_codes(codes))
    for size in (0, 1, 9, 12):
        files["gif-lzw-min-code-size-%d.gif" % size] = gif(w, h, indices, four, min_code_size=size,
                                                           lzw=lzw_encode(indices, max(2, min(size, 8))))
    files["gif-bad-extension.gif"] = good_gif[:13 + 12] + b"!\xf9\xff" + bytes(20) + good_gif[image_start:]
    files["gif-unknown-record.gif"] = good_gif[:13 + 12] + b"\x42" + good_gif[13 + 12:]

    jw, jh = 24, 16
    jpic = picture(jw, jh, 9)
    good_jpeg = jpeg(jw, jh, lambda x, y: jpic[y][x][:3])
    progressive = jpeg(jw, jh, lambda x, y: jpic[y][x][:3], progressive=True)
    sof = find(good_jpeg, b"\xff\xc0")
    sos = find(good_jpeg, b"\xff\xda")
    scan = sos + 2 + struct.unpack(">H", good_jpeg[sos + 2:sos + 4])[0]

    def with_size(data, width, height, marker=b"\xff\xc0"):
        at = find(data, marker) + 5
        return data[:at] + struct.pack(">HH", height, width) + data[at + 4:]

    files["jpeg-truncated-in-scan.jpg"] = good_jpeg[:scan + 20]
    files["jpeg-truncated-in-header.jpg"] = good_jpeg[:sof + 6]
    files["jpeg-no-eoi.jpg"] = good_jpeg[:-2]
    files["jpeg-soi-only.jpg"] = b"\xff\xd8\xff"
    files["jpeg-progressive-truncated.jpg"] = progressive[:len(progressive) * 2 // 3]
    files["jpeg-bit-flips.jpg"] = flip_bits(good_jpeg, scan, 8, 3)
    files["jpeg-huge-header.jpg"] = with_size(good_jpeg, 65500, 65500)
    files["jpeg-large-header-small-data.jpg"] = with_size(good_jpeg, 12000, 8000)
    files["jpeg-progressive-huge-header.jpg"] = with_size(progressive, 65500, 65500, b"\xff\xc2")
    files["jpeg-zero-height.jpg"] = with_size(good_jpeg, jw, 0)
    files["jpeg-zero-components.jpg"] = good_jpeg[:sof + 9] + b"\x00" + good_jpeg[sof + 10:]
    files["jpeg-bad-sampling.jpg"] = good_jpeg[:sof + 11] + b"\x35" + good_jpeg[sof + 12:]
    files["jpeg-bad-quant-index.jpg"] = good_jpeg[:sof + 12] + b"\x07" + good_jpeg[sof + 13:]
    dht = find(good_jpeg, b"\xff\xc4")
    files["jpeg-bad-huffman-counts.jpg"] = good_jpeg[:dht + 5] + b"\xff" * 16 + good_jpeg[dht + 21:]
    files["jpeg-no-huffman-tables.jpg"] = good_jpeg[:dht] + good_jpeg[sos:]
    files["jpeg-arithmetic-marker.jpg"] = good_jpeg[:sof + 1] + b"\xc9" + good_jpeg[sof + 2:]
    files["jpeg-bad-marker-length.jpg"] = good_jpeg[:4] + b"\x00\x01" + good_jpeg[6:]
    files["jpeg-garbage-scan.jpg"] = good_jpeg[:scan] + bytes(next(rng(8)) | 1 for _ in range(200)) + b"\xff\xd9"
    files["jpeg-many-scans.jpg"] = jpeg(16, 16, lambda x, y: (90, 120, 200), progressive=True, flat=True)
    files["jpeg-repeated-scans.jpg"] = progressive[:-2] + progressive[find(progressive, b"\xff\xda"):-2] * 3 + b"\xff\xd9"

    # A few intact files, so that a fuzzer starting from this corpus also
    # reaches the deep paths of each decoder.
    for name in ("rgba8-interlaced.png", "palette2-trns.png", "grey16-trns.png"):
        files["valid-" + name] = png_suite()[name]
    gifs, jpegs = gif_suite(), jpeg_suite()
    for name in ("gif-interlaced-transparent.gif", "gif-local-palette.gif"):
        files["valid-" + name] = gifs[name]
    for name in ("jpeg-progressive.jpg", "jpeg-restart.jpg", "jpeg-progressive-127-scans.jpg"):
        files["valid-" + name] = jpegs[name]

    files["empty.png"] = b""
    files["text-named-png.png"] = b"This is not an image at all.\n"
    files["bmp-header.bmp"] = b"BM" + bytes(60)
    files["almost-png.png"] = b"xPNG"
    files["almost-gif.gif"] = b"GIF"
    return files


def main(argv):
    valid = "--valid" in argv
    args = [a for a in argv if a != "--valid"]
    if len(args) != 1:
        sys.stderr.write(__doc__)
        return 2
    folder = args[0]
    os.makedirs(folder, exist_ok=True)
    files = {}
    if valid:
        for suite in (png_suite, gif_suite, jpeg_suite):
            files.update(suite())
    else:
        files = damaged()
    for name, data in sorted(files.items()):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    print("wrote %d files (%d bytes) to %s" % (len(files), sum(len(d) for d in files.values()), folder))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
