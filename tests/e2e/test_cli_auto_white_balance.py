"""ochrella-cli --auto-white-balance, with no display: each photo of a folder
corrected for itself. Scenes with a grey card, a white sheet and muted
patches, cast by channel gains in linear light (one warm, one cool), and a
plain grey one that Auto leaves alone; written here and read back by
ImageMagick:

- each cast photo's card comes out closer to neutral than in its source,
  the grey one is saved neutral and named with why Auto abstained, which
  --json says too under "abstained";
- the temperature and tint --json gives for a photo, given back as
  --temperature and --tint, make the same file;
- with --lossless a JPEG that got a white balance is re-compressed ("white
  balance"), one Auto abstained on keeps its compression;
- --auto-white-balance with --temperature is a usage error (status 2)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import cli_helpers as cli
import imaging
from harness import check

WIDTH, HEIGHT = 80, 48
CASTS = {"warm": (1.0, 0.72, 0.42), "cool": (0.62, 0.8, 1.0)}


def write_scene(path, gains):
    imaging.write_cast_scene(path, WIDTH, HEIGHT, gains)


def write_grey(path):
    imaging.write_rgb(path, WIDTH, HEIGHT, bytes([128]) * (WIDTH * HEIGHT * 3))


def card_cast(path):
    return imaging.cast_of(path, imaging.SCENE_CARD)


def field(line, name):
    """A number as the line writes it (JSON readers may round it)."""
    return line.split(f'"{name}": ', 1)[1].split(",", 1)[0].split("}", 1)[0]


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def each_photo_for_itself(binary, workdir):
    photos = os.path.join(workdir, "photos")
    os.makedirs(photos)
    for name, gains in CASTS.items():
        write_scene(os.path.join(photos, f"{name}.png"), gains)
    write_grey(os.path.join(photos, "grey.png"))

    run = cli.run(binary, ["--json", "--auto-white-balance", photos])
    check(run.returncode == 0, f"status {run.returncode}: {run.stderr}")
    records = {os.path.basename(r["source"]): (r, line) for line in run.stdout.splitlines()
               for r in [json.loads(line)] if "source" in r}
    check(sorted(records) == ["cool.png", "grey.png", "warm.png"], f"{run.stdout}")

    grey, _ = records["grey.png"]
    check(grey["status"] == "written" and grey["abstained"].startswith("Auto: "), f"grey.png: {grey}")
    check((grey["temperature"], grey["tint"]) == (6504, 3.2), f"grey.png was not left neutral: {grey}")
    check(run.stderr == f"{photos}/grey.png: white balance neutral ({grey['abstained']})\n",
          f"standard error: {run.stderr!r}")

    for name in CASTS:
        record, line = records[f"{name}.png"]
        check("abstained" not in record, f"Auto abstained on {name}.png: {line}")
        source, result = os.path.join(photos, f"{name}.png"), os.path.join(photos, f"{name}_adjusted.png")
        before, after = card_cast(source), card_cast(result)
        check(before > 20 and after < before / 2, f"{name}.png's card: {before:.1f} levels of cast, then {after:.1f}")

        again = os.path.join(workdir, "again")
        given = cli.run(binary, ["--temperature", field(line, "temperature"), "--tint", field(line, "tint"),
                                 "--overwrite", "--output", again, source])
        check(given.returncode == 0, f"given back: {given.stderr}")
        check(same_bytes(result, os.path.join(again, f"{name}_adjusted.png")),
              f"{name}.png: the values --json gave do not make the same file")

    warm = records["warm.png"][0]
    check(warm["temperature"] < records["cool.png"][0]["temperature"], "the warm photo read cooler than the cool one")


def lossless(binary, workdir):
    jpegs = os.path.join(workdir, "jpegs")
    os.makedirs(jpegs)
    write_scene(os.path.join(jpegs, "warm.jpg"), CASTS["warm"])
    write_grey(os.path.join(jpegs, "grey.jpg"))

    run = cli.run(binary, ["--lossless", "--auto-white-balance", "--red", "2", jpegs])
    check(run.returncode == 0, f"--lossless: {run.stderr}")
    lines = sorted(run.stderr.splitlines())
    check(len(lines) == 2 and lines[0].startswith(f"{jpegs}/grey.jpg: white balance neutral (Auto: ")
          and "re-compressed" not in lines[0] and lines[1] == f"{jpegs}/warm.jpg: re-compressed: white balance", f"--lossless: {run.stderr!r}")
    check(run.stdout == "2 written (1 re-compressed), 0 skipped (result exists already), 0 failed\n",
          f"--lossless: {run.stdout!r}")

    # Kept lossless: the very file --lossless writes without a white balance.
    kept = cli.run(binary, ["--lossless", "--red", "2", "--output", os.path.join(workdir, "plain"),
                            os.path.join(jpegs, "grey.jpg")])
    check(kept.returncode == 0 and kept.stderr == "", f"--lossless alone: {kept.stderr!r}")
    check(same_bytes(os.path.join(jpegs, "grey_adjusted.jpg"), os.path.join(workdir, "plain", "grey_adjusted.jpg")),
          "the photo Auto abstained on was not saved as --lossless saves it without a white balance")


def usage_error(binary, workdir):
    state = cli.snapshot(workdir)
    bad = cli.run(binary, ["--auto-white-balance", "--temperature", "3000", workdir])
    check(bad.returncode == 2 and "--auto-white-balance measures each photo's white balance" in bad.stderr,
          f"--auto-white-balance --temperature: {bad.returncode} {bad.stderr!r}")
    check(cli.snapshot(workdir) == state, "a usage error wrote something")


def main(binary):
    workdir = tempfile.mkdtemp(prefix="ochrella-cli-auto-")
    try:
        each_photo_for_itself(binary, workdir)
        lossless(binary, workdir)
        usage_error(binary, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
