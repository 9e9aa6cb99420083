#!/usr/bin/env python3
"""Writes the seed corpus of the JPEG scan patcher's fuzz target: small JPEGs
of every layout it patches, and damaged ones, each after three bytes that the
target takes as the red, green and blue shifts.

    make-jpeg-patch-seeds.py OUTDIR

The files come from the test images and libjpeg-turbo's jpegtran; the damage
is done byte by byte below, so that it is exact.
"""

import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IMAGES = os.path.join(ROOT, "tests", "data", "images")


def jpegtran(name, *options):
    return subprocess.run(["jpegtran", *options, os.path.join(IMAGES, name)],
                          check=True, capture_output=True).stdout


def restart_marker_at(data):
    for i in range(len(data) - 1, 2, -1):
        if data[i - 1] == 0xFF and 0xD0 <= data[i] <= 0xD7:
            return i - 1
    raise ValueError("no restart marker")


def with_restart_interval(data, interval):
    at = data.index(b"\xff\xdd\x00\x04")
    return data[: at + 4] + interval.to_bytes(2, "big") + data[at + 6:]


def main(out):
    os.makedirs(out, exist_ok=True)
    baseline = open(os.path.join(IMAGES, "jpeg-baseline.jpg"), "rb").read()
    restart = jpegtran("jpeg-baseline.jpg", "-restart", "1B")
    sof = baseline.index(b"\xff\xc0")
    sos = baseline.index(b"\xff\xda")
    seeds = {
        "baseline": baseline,
        "baseline-optimised": jpegtran("jpeg-baseline.jpg", "-optimize"),
        "restart-every-mcu": restart,
        "restart-every-3": jpegtran("im-rose-420.jpg", "-restart", "3B"),
        "progressive": open(os.path.join(IMAGES, "jpeg-progressive.jpg"), "rb").read(),
        "progressive-restart": jpegtran("im-rose-422.jpg", "-progressive", "-restart", "2"),
        "grey": open(os.path.join(IMAGES, "jpeg-baseline-grey.jpg"), "rb").read(),
        "rose-420": open(os.path.join(IMAGES, "im-rose-420.jpg"), "rb").read(),
        # Damage: a scan cut short, a byte of the data flipped, a restart
        # marker lost, an absurd restart interval, a frame claiming a huge
        # size, and markers in the wrong order.
        "cut-in-scan": baseline[: len(baseline) * 3 // 4],
        "flipped-byte": baseline[:-60] + bytes([baseline[-60] ^ 0x5A]) + baseline[-59:],
        "restart-lost": restart[: restart_marker_at(restart)] + restart[restart_marker_at(restart) + 2:],
        "restart-interval-65535": with_restart_interval(restart, 0xFFFF),
        "frame-huge": baseline[: sof + 5] + b"\xff\xf0\xff\xf0" + baseline[sof + 9:],
        "scan-before-tables": baseline[:2] + baseline[sos:],
    }
    shifts = [bytes([60, 45, 52]), bytes([100, 0, 70]), bytes([50, 50, 50])]
    for i, (name, data) in enumerate(sorted(seeds.items())):
        with open(os.path.join(out, name + ".bin"), "wb") as f:
            f.write(shifts[i % len(shifts)] + data)


if __name__ == "__main__":
    main(sys.argv[1])
