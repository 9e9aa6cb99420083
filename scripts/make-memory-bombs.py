#!/usr/bin/env python3
"""Writes small files that ask a decoder for far more memory than their size,
each within the 200-megapixel pixel cap (tests/e2e/test_cli_memory.py opens
them under a memory limit and measures the peak resident size):

  python3 scripts/make-memory-bombs.py OUT_DIR

  tile.tiff        a 1000 x 1000 TIFF with one 65536 x 65536 tile (4 GB)
  canvas.webp      an animation of one 1 x 1 frame on a 16383 x 12000 canvas
                   (1.5 GB to open at its own depth)
  grid.heic        a 12800 x 12800 grid of one 256 x 256 HEVC tile repeated, 12 bits
  grid.avif        the same with an AV1 tile
  coded-grid.heic  a grid declared as 12800 x 12800 whose description makes 25600 x 25600
  cropped-grid.heic  a 9600 x 9600 grid like grid.heic cropped to 64 x 64 by its
                   clean aperture (it opens, in about 560 MB)
  stray-ispe.heic  coded-grid.heic followed by a 'free' box holding an 'ispe' box
                   of 32000 x 32000: data, not a size the file declares
  coded.heic       an 8192 x 8192 HEVC picture declared as 1024 x 1024
  coded.avif       the same in AV1
  flat.jxl         a 14000 x 14000 lossy JPEG XL of one colour (5 KB)

The HEIF files are put together here from a small picture heif-enc codes;
flat.jxl and coded.heic take cjxl and heif-enc several gigabytes and a few
seconds to make. Needs ImageMagick's convert, heif-enc, cwebp, cjxl and vips.
"""

import os
import struct
import subprocess
import sys
import tempfile


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def top_level_boxes(data, start=0, end=None):
    """(type, payload offset, end) of each box in data[start:end]."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        yield kind, at + header, at + size
        at += size


def child(data, start, end, kind):
    for k, payload, stop in top_level_boxes(data, start, end):
        if k == kind:
            return payload, stop
    raise ValueError("no %s box" % kind)


def coded_tile(path):
    """The codec configuration box and the coded bytes of a one-picture file
    heif-enc wrote (its first item)."""
    data = open(path, "rb").read()
    meta, meta_end = child(data, 0, len(data), b"meta")
    meta += 4   # full box
    iprp, iprp_end = child(data, meta, meta_end, b"iprp")
    ipco, ipco_end = child(data, iprp, iprp_end, b"ipco")
    config = None
    for kind, payload, stop in top_level_boxes(data, ipco, ipco_end):
        if kind in (b"hvcC", b"av1C"):
            config = data[payload - 8:stop]
    iloc, iloc_end = child(data, meta, meta_end, b"iloc")
    version = data[iloc]
    sizes = data[iloc + 4:iloc + 6]
    offset_size, length_size, base_size = sizes[0] >> 4, sizes[0] & 15, sizes[1] >> 4
    index_size = sizes[1] & 15 if version in (1, 2) else 0
    at = iloc + 6
    at += 2 if version < 2 else 4   # item count: the first item is the picture
    at += 2 if version < 2 else 4   # item id
    if version in (1, 2):
        at += 2   # construction method
    at += 2   # data reference index

    def number(size):
        nonlocal at
        value = int.from_bytes(data[at:at + size], "big") if size else 0
        at += size
        return value

    base = number(base_size)
    at += 2   # extent count: one
    at += index_size
    offset, length = number(offset_size), number(length_size)
    return config, data[base + offset:base + offset + length]


def heif_file(brand, items, primary, properties, associations, references, mdat_items):
    """items: [(id, type, hidden)], properties: [box bytes], associations:
    {id: [(property index from 1, essential)]}, references: [(type, from, [to])],
    mdat_items: {id: bytes}. Offsets are fixed up once the meta box's size is known."""
    ftyp = box(b"ftyp", brand + struct.pack(">I", 0) + b"mif1" + brand + b"miaf")
    hdlr = full_box(b"hdlr", 0, 0, struct.pack(">I4s12s", 0, b"pict", b"\0" * 12) + b"\0")
    pitm = full_box(b"pitm", 0, 0, struct.pack(">H", primary))
    infe = b"".join(full_box(b"infe", 2, 1 if hidden else 0, struct.pack(">HH4s", item, 0, kind) + b"\0")
                    for item, kind, hidden in items)
    iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(items)) + infe)
    iref = full_box(b"iref", 0, 0, b"".join(
        box(kind, struct.pack(">HH", source, len(targets)) + b"".join(struct.pack(">H", t) for t in targets))
        for kind, source, targets in references))
    ipco = box(b"ipco", b"".join(properties))
    ipma_entries = b""
    for item in sorted(associations):
        entries = associations[item]
        ipma_entries += struct.pack(">HB", item, len(entries))
        ipma_entries += b"".join(bytes([(0x80 if essential else 0) | index]) for index, essential in entries)
    ipma = full_box(b"ipma", 0, 0, struct.pack(">I", len(associations)) + ipma_entries)
    iprp = box(b"iprp", ipco + ipma)

    payloads = sorted(mdat_items.items())

    def meta_with(base):
        entries = b""
        at = base
        for item, payload in payloads:
            entries += struct.pack(">HHHII", item, 0, 1, at, len(payload))
            at += len(payload)
        iloc = full_box(b"iloc", 0, 0, bytes([0x44, 0x00]) + struct.pack(">H", len(payloads)) + entries)
        return full_box(b"meta", 0, 0, hdlr + pitm + iloc + iinf + iref + iprp)

    meta = meta_with(0)
    meta = meta_with(len(ftyp) + len(meta) + 8)
    mdat = box(b"mdat", b"".join(payload for _, payload in payloads))
    return ftyp + meta + mdat


def ispe(width, height):
    return full_box(b"ispe", 0, 0, struct.pack(">II", width, height))


def pixi(bits):
    return full_box(b"pixi", 0, 0, bytes([3, bits, bits, bits]))


def grid_descriptor(rows, columns, width, height):
    return struct.pack(">BBBBII", 0, 1, rows - 1, columns - 1, width, height)


def clap(side):
    """A clean aperture of side x side pixels at the picture's centre."""
    return box(b"clap", struct.pack(">8I", side, 1, side, 1, 0, 1, 0, 1))


def repeated_grid(config, tile, tile_size, side, bits, av1, coded_side=None, crop=None):
    """A side x side grid whose every cell is the same coded tile; its
    descriptor may give the grid another size than its 'ispe' declares,
    and a clean aperture may crop it to crop x crop."""
    columns = (coded_side or side) // tile_size
    return heif_file(b"avif" if av1 else b"heic",
                     items=[(1, b"grid", False), (2, b"av01" if av1 else b"hvc1", True)],
                     primary=1,
                     properties=[config, ispe(tile_size, tile_size), ispe(side, side), pixi(bits)]
                                + ([clap(crop)] if crop else []),
                     associations={1: [(3, False), (4, False)] + ([(5, True)] if crop else []),
                                   2: [(1, True), (2, False), (4, False)]},
                     references=[(b"dimg", 1, [2] * (columns * columns))],
                     mdat_items={1: grid_descriptor(columns, columns, coded_side or side, coded_side or side), 2: tile})


def declared_smaller(path, width, height):
    """The file with every 'ispe' box declaring width x height."""
    data = bytearray(open(path, "rb").read())
    at = data.find(b"ispe")
    while at >= 0:
        data[at + 8:at + 16] = struct.pack(">II", width, height)
        at = data.find(b"ispe", at + 4)
    return bytes(data)


def stray_ispe():
    """A top-level 'free' box whose data read as an 'ispe' box."""
    return box(b"free", ispe(32000, 32000))


def tiff_with_huge_tile():
    """Little-endian TIFF, 8-bit grey, 1000 x 1000, one uncompressed 65536 x 65536 tile."""
    entries = [(256, 4, 1, 1000), (257, 4, 1, 1000), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
               (277, 3, 1, 1), (322, 4, 1, 65536), (323, 4, 1, 65536), (324, 4, 1, 0), (325, 4, 1, 16)]
    directory_at = 8
    data_at = directory_at + 2 + 12 * len(entries) + 4
    types = {3: "<HH", 4: "<I"}
    directory = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        value = data_at if tag == 324 else value
        packed = struct.pack(types[kind], value, 0) if kind == 3 else struct.pack("<I", value)
        directory += struct.pack("<HHI", tag, kind, count) + packed
    return b"II*\0" + struct.pack("<I", directory_at) + directory + struct.pack("<I", 0) + b"\0" * 16


def riff_chunk(kind, payload):
    chunk = kind + struct.pack("<I", len(payload)) + payload
    return chunk + (b"\0" if len(payload) % 2 else b"")


def webp_canvas(frame_webp, width, height):
    """An animation on a width x height canvas whose one frame is frame_webp's picture."""
    data = open(frame_webp, "rb").read()
    frame = data[12:]   # the VP8L chunk
    vp8x = riff_chunk(b"VP8X", bytes([0x12, 0, 0, 0]) + (width - 1).to_bytes(3, "little") + (height - 1).to_bytes(3, "little"))
    anim = riff_chunk(b"ANIM", struct.pack("<IH", 0, 0))
    anmf = riff_chunk(b"ANMF", (0).to_bytes(3, "little") * 2 + (0).to_bytes(3, "little") * 2
                      + (100).to_bytes(3, "little") + bytes([0]) + frame)
    body = b"WEBP" + vp8x + anim + anmf
    return b"RIFF" + struct.pack("<I", len(body)) + body


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        tile_png = os.path.join(work, "tile.png")
        run("convert", "-size", "256x256", "-seed", "3", "plasma:fractal", "-depth", "16", tile_png)
        for av1 in (False, True):
            coded = os.path.join(work, "tile.avif" if av1 else "tile.heic")
            run("heif-enc", "-q", "20", "-b", "12", *(["-A"] if av1 else []), "-o", coded, tile_png)
            config, tile = coded_tile(coded)
            name = "grid.avif" if av1 else "grid.heic"
            open(os.path.join(out, name), "wb").write(repeated_grid(config, tile, 256, 12800, 12, av1))
            if not av1:
                coded_grid = repeated_grid(config, tile, 256, 12800, 12, av1, coded_side=25600)
                open(os.path.join(out, "coded-grid.heic"), "wb").write(coded_grid)
                open(os.path.join(out, "stray-ispe.heic"), "wb").write(coded_grid + stray_ispe())
                open(os.path.join(out, "cropped-grid.heic"), "wb").write(
                    repeated_grid(config, tile, 256, 9600, 12, av1, crop=64))

        flat = os.path.join(work, "flat.png")
        run("convert", "-size", "8192x8192", "xc:#c08040", "-type", "TrueColor", "PNG24:" + flat)
        big = os.path.join(work, "big.heic")
        run("heif-enc", "-q", "10", "-o", big, flat)
        open(os.path.join(out, "coded.heic"), "wb").write(declared_smaller(big, 1024, 1024))
        big_avif = os.path.join(work, "big.avif")
        run("heif-enc", "-A", "-q", "10", "-p", "speed=9", "-o", big_avif, flat)
        open(os.path.join(out, "coded.avif"), "wb").write(declared_smaller(big_avif, 1024, 1024))

        open(os.path.join(out, "tile.tiff"), "wb").write(tiff_with_huge_tile())

        pixel = os.path.join(work, "pixel.png")
        run("convert", "-size", "1x1", "xc:#c0804080", "PNG32:" + pixel)
        pixel_webp = os.path.join(work, "pixel.webp")
        run("cwebp", "-lossless", "-quiet", pixel, "-o", pixel_webp)
        open(os.path.join(out, "canvas.webp"), "wb").write(webp_canvas(pixel_webp, 16383, 12000))

        flat_v = os.path.join(work, "flat.v")
        run("vips", "black", flat_v, "14000", "14000", "--bands", "3")
        flat_big = os.path.join(work, "flat14000.png")
        run("vips", "linear", flat_v, flat_big + "[compression=1]", "1", "128", "--uchar")
        run("cjxl", flat_big, os.path.join(out, "flat.jxl"), "-d", "1", "-e", "3")


if __name__ == "__main__":
    main()
