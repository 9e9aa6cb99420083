#!/usr/bin/env python3
"""Writes small JPEG and PNG files carrying metadata, valid and damaged: the
seed corpus of the metadata fuzz target.

    make-metadata-seeds.py OUTDIR

The pictures come from ImageMagick's convert; the camera metadata from
exiv2's command-line tool (which writes maker notes) and exiftool; the
damage is done byte by byte below, so that it is exact.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

# A real profile (Debian's icc-profiles-free): exiftool refuses made-up ones.
SRGB_PROFILE = "/usr/share/color/icc/sRGB.icc"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def picture(path, size="16x12"):
    run("convert", "-size", size, "gradient:orange-navy", path)


def icc_profile(size=200):
    """The header fields exiv2 checks (the size first), then filler."""
    body = bytearray(size)
    body[0:4] = struct.pack(">I", size)
    body[36:40] = b"acsp"
    for i in range(128, size):
        body[i] = (i * 37) & 0xFF
    return bytes(body)


def tiff(entries, next_ifd=0, claimed_count=None, big_endian=False):
    """A TIFF structure with IFD0 at offset 8; entries are (tag, type, count, value)."""
    e = ">" if big_endian else "<"
    out = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(e + "I", 8)
    out += struct.pack(e + "H", len(entries) if claimed_count is None else claimed_count)
    for tag, typ, count, value in entries:
        packed = struct.pack(e + "HHI", tag, typ, count)
        if typ == 3 and count == 1:
            packed += struct.pack(e + "HH", value, 0)
        else:
            packed += struct.pack(e + "I", value)
        out += packed
    return out + struct.pack(e + "I", next_ifd)


def jpeg_segment(jpeg, marker, payload):
    """Inserts a segment right after the start marker."""
    return jpeg[:2] + bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:]


def png_chunk(png, kind, data):
    """Inserts a chunk right after IHDR."""
    body = kind + data
    chunk = struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return png[:33] + chunk + png[33:]


def main(outdir):
    os.makedirs(outdir, exist_ok=True)
    tmp = tempfile.mkdtemp()
    base_jpg = os.path.join(tmp, "base.jpg")
    base_png = os.path.join(tmp, "base.png")
    picture(base_jpg)
    picture(base_png)
    # ImageMagick's own text chunks would only add noise.
    run("exiftool", "-q", "-overwrite_original", "-all=", base_png)
    jpg = open(base_jpg, "rb").read()
    png = open(base_png, "rb").read()

    def write(name, data):
        open(os.path.join(outdir, name), "wb").write(data)

    # Valid files as cameras and editors write them, through the tools.
    camera = [
        "set Exif.Image.Make Canon", "set Exif.Image.Model Canon EOS 5D", "set Exif.Image.Orientation 6",
        "set Exif.Photo.DateTimeOriginal 2024:05:01 10:00:00", "set Exif.Photo.ExposureTime 1/250",
        "set Exif.Photo.PixelXDimension 16", "set Exif.Photo.PixelYDimension 12",
        "set Exif.GPSInfo.GPSLatitudeRef N", "set Exif.GPSInfo.GPSLatitude 48/1 6/1 0/1",
        "set Exif.Canon.OwnerName Ann", "set Exif.CanonCs.Macro 1",
        "set Xmp.dc.creator Ann", "set Xmp.tiff.Orientation 6",
        "set Iptc.Application2.City Kiel",
    ]
    for kind, source in (("jpg", base_jpg), ("png", base_png)):
        path = os.path.join(tmp, "camera." + kind)
        open(path, "wb").write(open(source, "rb").read())
        run("exiv2", *[a for c in camera for a in ("-M", c)], "mo", path)
        write("valid-canon-camera." + kind, open(path, "rb").read())

    nikon = os.path.join(tmp, "nikon.jpg")
    open(nikon, "wb").write(jpg)
    run("exiv2", "-M", "set Exif.Image.Make NIKON CORPORATION", "-M", "set Exif.Nikon3.Quality FINE",
        "-M", "set Exif.Image.Orientation 8", "mo", nikon)
    write("valid-nikon-makernote.jpg", open(nikon, "rb").read())

    thumbnail = os.path.join(tmp, "thumbnail.jpg")
    picture(thumbnail, "8x6")
    for kind, source in (("jpg", base_jpg), ("png", base_png)):
        path = os.path.join(tmp, "exiftool." + kind)
        open(path, "wb").write(open(source, "rb").read())
        run("exiftool", "-q", "-overwrite_original", "-Orientation#=3", "-Make=Sony", "-XMP-dc:Title=Harbour",
            "-IPTC:Keywords=sea", "-ICC_Profile<=" + SRGB_PROFILE, "-ThumbnailImage<=" + thumbnail, path)
        write("valid-exiftool-icc." + kind, open(path, "rb").read())

    # Built byte by byte.
    orientation6 = tiff([(0x0112, 3, 1, 6), (0x010F, 2, 4, 0x00636241)])
    write("exif-orientation-big-endian.jpg", jpeg_segment(jpg, 0xE1, b"Exif\0\0" + tiff([(0x0112, 3, 1, 5)], big_endian=True)))
    write("exif-ifd1-loops-to-ifd0.jpg", jpeg_segment(jpg, 0xE1, b"Exif\0\0" + tiff([(0x0112, 3, 1, 6)], next_ifd=8)))
    write("exif-subifd-loops-to-ifd0.png", png_chunk(png, b"eXIf", tiff([(0x0112, 3, 1, 6), (0x8769, 4, 1, 8)])))
    write("exif-huge-count.jpg", jpeg_segment(jpg, 0xE1, b"Exif\0\0" + tiff([(0x0112, 3, 1, 6)], claimed_count=60000)))
    write("exif-ifd0-beyond-end.png", png_chunk(png, b"eXIf", b"II*\0\xff\xff\0\0garbage"))
    write("exif-value-offset-beyond-end.jpg", jpeg_segment(jpg, 0xE1, b"Exif\0\0" + tiff([(0x010F, 2, 4000, 0x7FFFFF00)])))
    write("exif-huge-value-count.png", png_chunk(png, b"eXIf", tiff([(0x0112, 3, 0x3FFFFFFF, 26)])))
    write("exif-orientation-as-text.png", png_chunk(png, b"eXIf", tiff([(0x0112, 2, 2, 0x36)])))
    write("exif-segment-cut-short.jpg", (jpg[:2] + b"\xff\xe1\x40\x00Exif\0\0" + orientation6)[:200])
    write("xmp-not-xml.jpg", jpeg_segment(jpg, 0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF"))
    xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
           b'<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about=""'
           b' xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation="8"/></rdf:RDF></x:xmpmeta>'
           b'<?xpacket end="w"?>')
    write("xmp-orientation.png", png_chunk(png, b"iTXt", b"XML:com.adobe.xmp\0\0\0\0\0" + xmp))
    profile = icc_profile()
    write("icc-two-chunks.jpg", jpeg_segment(jpeg_segment(jpg, 0xE2, b"ICC_PROFILE\0\2\2" + profile[100:]),
                                             0xE2, b"ICC_PROFILE\0\1\2" + profile[:100]))
    write("icc-size-mismatch.jpg", jpeg_segment(jpg, 0xE2, b"ICC_PROFILE\0\1\1" + struct.pack(">I", 99999) + profile[4:]))
    write("iccp-bad-zlib.png", png_chunk(png, b"iCCP", b"icc\0\0" + b"\x78\x9c garbage"))
    write("iccp-inflates-large.png", png_chunk(png, b"iCCP", b"icc\0\0" + zlib.compress(struct.pack(">I", 4 << 20) + bytes(4 << 20), 9)))
    write("iptc-photoshop-damaged.jpg", jpeg_segment(jpg, 0xED, b"Photoshop 3.0\08BIM\x04\x04\0\0\x7f\xff\xff\xff\x1c\x02"))
    write("raw-profile-damaged.png", png_chunk(png, b"zTXt", b"Raw profile type exif\0\0" + zlib.compress(b"\nexif\n  99999\n4578696600004949")))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
