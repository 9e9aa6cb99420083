#!/usr/bin/env python3
"""Writes the small files the format contract (tests/imaging/formats/
FormatContractTests.cpp) reads for the formats whose test files are not
made by scripts/make-damaged-images.py. Each is made by the format's own
tools (ImageMagick, libtiff's tiffset, cwebp, heif-enc, cjxl) from
ImageMagick's built-in rose picture, or copied from another project's test
data, never by this program's encoders:

  python3 scripts/make-format-fixtures.py OUT_DIR

  rose-rgba16-zip.tif   70 x 46, 16-bit RGBA, Deflate, ImageMagick
  rose-lossless.webp    70 x 46 with alpha, cwebp -lossless -exact
  rose-lossy.webp       70 x 46 with alpha, cwebp -q 80
  rose.heic             70 x 46, heif-enc -q 60 (HEVC)
  rose.avif             70 x 46, heif-enc -A -q 60 (AV1)
  rose.jxl              70 x 46 with alpha, a bare codestream, cjxl -d 0
  rose-container.jxl    the same lossy in the container, cjxl -d 2 --container=1
  sdl2-sample.avif      libsdl2-image-tests' sample.avif, unchanged
  rose-tiffcp-*.tif     rose.tif (70 x 46, 8-bit RGB, ImageMagick) rewritten by libtiff's
                        tiffcp: LZW in 16 x 16 tiles, Deflate with the predictor,
                        PackBits, JPEG in strips of 16 rows
  rose-heif-enc-*.heic, rose-heif-enc-*.avif
                        the rose with alpha coded by heif-enc at other qualities and
                        chroma subsamplings (4:2:0, 4:4:4; AV1 4:2:0, 4:2:2)
  gradient-grey.heic, gradient-grey.avif
                        a 40 x 30 grey gradient, which heif-enc codes as monochrome

and the same pictures with headers that declare sizes beyond the pixel cap,
nothing else of them changed:

  oversized-100000x100000.tif  rose-rgba16-zip.tif, ImageWidth and ImageLength set by tiffset
  oversized-16384x16384.webp   rose-lossless.webp, the VP8L header's width and height
  oversized-20000x20000.heic   rose.heic, every 'ispe' box
  oversized-20000x20000.avif   sdl2-sample.avif, every 'ispe' box
  oversized-20000x20000.jxl    a JPEG XL codestream's first bytes alone, written
                               here: its size header, all default metadata, no
                               picture (cjxl cannot make a picture that large
                               in the memory a test has)
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

SDL2_SAMPLE = "/usr/libexec/installed-tests/SDL2_image/sample.avif"


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def with_ispe(data, width, height):
    """The file with every 'ispe' box declaring width x height."""
    data = bytearray(data)
    at = data.find(b"ispe")
    while at >= 0:
        data[at + 8:at + 16] = struct.pack(">II", width, height)
        at = data.find(b"ispe", at + 4)
    return bytes(data)


def with_vp8l_size(data, width, height):
    """A lossless WebP whose VP8L header declares width x height (14 bits each, less one)."""
    data = bytearray(data)
    if data[12:16] != b"VP8L":
        raise ValueError("not a simple lossless WebP")
    bits = struct.unpack("<I", data[21:25])[0]
    bits = (bits & 0xf0000000) | (width - 1) | ((height - 1) << 14)
    data[21:25] = struct.pack("<I", bits)
    return bytes(data)


def jxl_header(width, height):
    """A bare JPEG XL codestream's signature and size header for width x height
    (each in 30 bits), 8-bit sRGB by default, then 16 zero bytes."""
    bits = []

    def put(value, count):
        bits.extend((value >> i) & 1 for i in range(count))

    put(0, 1)                              # not the small form
    put(3, 2); put(height - 1, 30)
    put(0, 3)                              # no fixed aspect ratio
    put(3, 2); put(width - 1, 30)
    put(1, 1)                              # all default metadata
    data = bytearray(b"\xff\x0a")
    for at in range(0, len(bits), 8):
        data.append(sum(bit << i for i, bit in enumerate(bits[at:at + 8])))
    return bytes(data) + bytes(16)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)

    def path(name):
        return os.path.join(out, name)

    def write(name, data):
        open(path(name), "wb").write(data)

    with tempfile.TemporaryDirectory() as work:
        rose = os.path.join(work, "rose.png")
        # Alpha from clear to opaque across the picture, so that cut-short
        # alpha data would show.
        run("convert", "rose:", "(", "-size", "46x70", "gradient:", "-rotate", "90", ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite", "PNG32:" + rose)

        run("convert", rose, "-depth", "16", "-compress", "Zip", "-define", "tiff:alpha=unassociated",
            path("rose-rgba16-zip.tif"))
        run("cwebp", "-quiet", "-lossless", "-exact", rose, "-o", path("rose-lossless.webp"))
        run("cwebp", "-quiet", "-q", "80", rose, "-o", path("rose-lossy.webp"))
        opaque = os.path.join(work, "opaque.png")
        run("convert", "rose:", "PNG24:" + opaque)
        run("heif-enc", "-q", "60", "-o", path("rose.heic"), opaque)
        run("heif-enc", "-A", "-q", "60", "-o", path("rose.avif"), opaque)
        run("cjxl", rose, path("rose.jxl"), "-d", "0")
        run("cjxl", rose, path("rose-container.jxl"), "-d", "2", "--container=1")
        shutil.copyfile(SDL2_SAMPLE, path("sdl2-sample.avif"))

        plain = os.path.join(work, "rose.tif")
        run("convert", "rose:", "-depth", "8", "-compress", "None", plain)
        for name, how in (("lzw-tiles", ["-c", "lzw", "-t", "-w", "16", "-l", "16"]), ("zip-predictor", ["-c", "zip:p2"]),
                          ("packbits", ["-c", "packbits"]), ("jpeg-strips", ["-c", "jpeg:90", "-r", "16"])):
            run("tiffcp", *how, plain, path("rose-tiffcp-%s.tif" % name))

        for name, how in (("q60", ["-q", "60"]), ("q90-444", ["-q", "90", "-p", "chroma=444"])):
            run("heif-enc", *how, "-o", path("rose-heif-enc-%s.heic" % name), rose)
        for name, how in (("q60", ["-A", "-q", "60"]), ("q80-422", ["-A", "-q", "80", "-p", "chroma=422"])):
            run("heif-enc", *how, "-o", path("rose-heif-enc-%s.avif" % name), rose)
        grey = os.path.join(work, "grey.png")
        run("convert", "-size", "40x30", "gradient:", "-colorspace", "Gray", "-depth", "8", grey)
        for extension in ("heic", "avif"):
            run("heif-enc", "-q", "70", *(["-A"] if extension == "avif" else []), "-o", path("gradient-grey." + extension), grey)

        oversized_tiff = path("oversized-100000x100000.tif")
        shutil.copyfile(path("rose-rgba16-zip.tif"), oversized_tiff)
        run("tiffset", "-s", "256", "100000", oversized_tiff)
        run("tiffset", "-s", "257", "100000", oversized_tiff)

    write("oversized-16384x16384.webp", with_vp8l_size(open(path("rose-lossless.webp"), "rb").read(), 16384, 16384))
    write("oversized-20000x20000.heic", with_ispe(open(path("rose.heic"), "rb").read(), 20000, 20000))
    write("oversized-20000x20000.avif", with_ispe(open(path("sdl2-sample.avif"), "rb").read(), 20000, 20000))
    write("oversized-20000x20000.jxl", jxl_header(20000, 20000))


if __name__ == "__main__":
    main()
