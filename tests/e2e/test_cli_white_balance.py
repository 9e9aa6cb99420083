"""ochrella-cli's white balance, with no display: a photo taken under a warm
light, with a grey card, a white object and coloured patches, written here
(the cast made by channel gains in linear light, the sRGB curve computed
here) and read back by ImageMagick:

- --neutral-area on the card: the card's mean comes out neutral within a
  level, the white object that the cast had not clipped stays white (its
  channels within 2 levels, none at 255), and --json gives the temperature
  and tint it used, which given back make the same file;
- --lossless with that white balance re-compresses the JPEG and says so;
- a temperature out of range is a usage error that writes nothing."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import cli_helpers as cli
from harness import check

WIDTH, HEIGHT = 60, 40
CARD = (4, 4, 20, 16)      # x, y, w, h
WHITE = (30, 4, 20, 16)
GAINS = (1.0, 0.72, 0.42)  # a warm light's effect on linear red, green, blue


def encode(linear):
    """sRGB's curve, to the nearest 8-bit value."""
    linear = min(max(linear, 0.0), 1.0)
    e = 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(e * 255)


def inside(area, x, y):
    ax, ay, aw, ah = area
    return ax <= x < ax + aw and ay <= y < ay + ah


def write_scene(path):
    exposure = 0.95 / (0.85 * GAINS[0])
    pixels = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if inside(CARD, x, y):
                scene = (0.2, 0.2, 0.2)
            elif inside(WHITE, x, y):
                scene = (0.85, 0.85, 0.85)
            else:
                scene = ((0.5, 0.1, 0.1), (0.1, 0.4, 0.1), (0.1, 0.1, 0.5))[(x // 20) % 3]
            pixels += bytes(encode(scene[c] * GAINS[c] * exposure) for c in range(3))
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT) + bytes(pixels))
    subprocess.run(["convert", ppm, path], check=True)
    os.remove(ppm)


def means(path, area):
    width, height, data = cli.rgba(path)
    check((width, height) == (WIDTH, HEIGHT), f"{path} is {width} x {height}")
    ax, ay, aw, ah = area
    sums = [0, 0, 0]
    for y in range(ay, ay + ah):
        for x in range(ax, ax + aw):
            for c in range(3):
                sums[c] += data[(y * width + x) * 4 + c]
    return [s / (aw * ah) for s in sums]


def spread(values):
    return max(values) - min(values)


def field(line, name):
    """A number as the line writes it (JSON readers may round it)."""
    return line.split(f'"{name}": ', 1)[1].split(",", 1)[0].split("}", 1)[0]


def main(binary):
    workdir = tempfile.mkdtemp(prefix="ochrella-cli-wb-")
    try:
        photo = os.path.join(workdir, "warm.png")
        write_scene(photo)
        check(spread(means(photo, CARD)) > 30, f"the scene has no cast: {means(photo, CARD)}")
        area = ",".join(str(v) for v in CARD)

        out = os.path.join(workdir, "out")
        run = cli.run(binary, ["--json", "--neutral-area", area, "--output", out, photo])
        check(run.returncode == 0, f"status {run.returncode}: {run.stderr}")
        line = run.stdout.splitlines()[0]
        record = json.loads(line)
        check(record["status"] == "written", f"{line}")
        check(2000 <= record["temperature"] <= 4500, f"a warm light should read warm: {line}")
        check(isinstance(record["tint"], (int, float)), f"{line}")

        result = os.path.join(out, "warm_adjusted.png")
        card = means(result, CARD)
        check(spread(card) <= 1.0, f"the card is not neutral: {card}")
        white = means(result, WHITE)
        check(spread(white) <= 2.0 and max(white) < 255, f"the white object is not white: {white}")

        again = os.path.join(workdir, "again")
        given = cli.run(binary, ["--temperature", field(line, "temperature"), "--tint", field(line, "tint"),
                                 "--output", again, photo])
        check(given.returncode == 0, f"given back: {given.stderr}")
        with open(result, "rb") as a, open(os.path.join(again, "warm_adjusted.png"), "rb") as b:
            check(a.read() == b.read(), "the values --json gave do not make the same file")

        jpeg = os.path.join(workdir, "warm.jpg")
        subprocess.run(["convert", photo, "-quality", "95", jpeg], check=True)
        lossless = cli.run(binary, ["--lossless", "--neutral-area", area, jpeg])
        check(lossless.returncode == 0, f"--lossless: {lossless.stderr}")
        check(lossless.stderr == f"{jpeg}: re-compressed: white balance\n", f"--lossless: {lossless.stderr!r}")
        check(lossless.stdout == "1 written (1 re-compressed), 0 skipped (result exists already), 0 failed\n",
              f"--lossless: {lossless.stdout!r}")

        state = cli.snapshot(workdir)
        bad = cli.run(binary, ["--temperature", "1000", "--overwrite", photo])
        check(bad.returncode == 2 and "--temperature 1000 is out of range (2000 to 15000)" in bad.stderr,
              f"--temperature 1000: {bad.returncode} {bad.stderr!r}")
        check(cli.snapshot(workdir) == state, "a usage error wrote something")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
