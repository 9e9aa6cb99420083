"""ochrella-cli over a camera folder, with no display: an opaque and a
transparent PNG, a JPEG with an upper-case extension, a damaged JPEG, a result
of an earlier run and a subfolder. The results hold exactly the pixels
computed here from the sources; the damaged file is named on standard error
and the status is 1; the earlier result and the subfolder are untouched; a
second run writes nothing; a usage error (--red 60, ...) exits 2 having
written nothing. The program never connects to an X display, even when
DISPLAY names one (a socket here that counts its clients)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

import cli_helpers as cli
from harness import check

RED, GREEN, BLUE = 10, -5, 3


def make_folder(root):
    folder = os.path.join(root, "session")
    os.makedirs(os.path.join(folder, "sub"))
    convert = lambda *args: subprocess.run(["convert"] + list(args), check=True)
    convert("-size", "40x30", "-seed", "1", "plasma:", "-depth", "8", "-type", "TrueColor", os.path.join(folder, "opaque.png"))
    # Alpha from 255 at the top to 0 at the bottom, through partial values.
    convert("-size", "40x30", "-seed", "2", "plasma:", "(", "-size", "40x30", "gradient:", ")",
            "-alpha", "off", "-compose", "CopyOpacity", "-composite", "PNG32:" + os.path.join(folder, "clear.png"))
    convert("-size", "97x61", "-seed", "3", "plasma:", "-quality", "92", os.path.join(folder, "IMG_0001.JPG"))
    # A JPEG whose picture data stops at an end marker half-way.
    with open(os.path.join(folder, "IMG_0001.JPG"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "damaged.jpg"), "wb") as f:
        f.write(whole[:len(whole) // 2] + b"\xff\xd9")
    convert("-size", "20x20", "xc:orange", os.path.join(folder, "holiday_adjusted.jpg"))
    convert("-size", "20x20", "xc:teal", os.path.join(folder, "sub", "inner.png"))
    return folder


def check_pixels(folder, workdir):
    for name in ("opaque", "clear"):
        source = cli.rgba(os.path.join(folder, name + ".png"))
        written = cli.rgba(os.path.join(folder, name + "_adjusted.png"))
        check(written[:2] == source[:2], f"{name}: size {written[:2]}, expected {source[:2]}")
        expected = cli.adjusted_rgba(source[2], RED, GREEN, BLUE)
        wrong = sum(1 for i in range(len(expected)) if expected[i] != written[2][i])
        check(wrong == 0, f"{name}_adjusted.png: {wrong} of {len(expected)} channel values differ from the computation")

    expected = cli.jpeg_as_written(os.path.join(folder, "IMG_0001.JPG"), RED, GREEN, BLUE, workdir)
    check(cli.jpeg_pixels(os.path.join(folder, "IMG_0001_adjusted.JPG")) == expected,
          "IMG_0001_adjusted.JPG does not hold the shifted source as the program's JPEG settings encode it")


def main(binary):
    workdir = tempfile.mkdtemp(prefix="ochrella-cli-e2e-")
    try:
        folder = make_folder(workdir)
        before = cli.snapshot(folder)
        args = ["--red", str(RED), "--green", str(GREEN), "--blue", str(BLUE), folder]

        # First run, with DISPLAY naming a display that only counts its clients.
        with cli.fake_x_display() as (display, connections):
            env = cli.environment()
            env["DISPLAY"] = display
            first = cli.run(binary, args, env=env)
            check(connections() == 0, "ochrella-cli connected to the X display DISPLAY named")

        check(first.returncode == 1, f"status {first.returncode} with a damaged photo, expected 1: {first.stderr}")
        check(first.stderr == f"{folder}/damaged.jpg: the file is damaged\n",
              f"standard error: {first.stderr!r}")
        check(first.stdout == "3 written, 0 skipped (result exists already), 1 failed\n", f"summary: {first.stdout!r}")

        after = cli.snapshot(folder)
        new = sorted(set(after) - set(before))
        check(new == ["IMG_0001_adjusted.JPG", "clear_adjusted.png", "opaque_adjusted.png"], f"new files: {new}")
        untouched = {k: v for k, v in before.items() if after.get(k) != v}
        check(not untouched, f"changed: {sorted(untouched)}")
        check_pixels(folder, workdir)

        # Second run, with no DISPLAY at all: nothing to do, nothing written.
        second = cli.run(binary, args)
        check(second.returncode == 1, f"second run: status {second.returncode}")
        check(second.stdout == "0 written, 3 skipped (result exists already), 1 failed\n", f"second run: {second.stdout!r}")
        check(cli.snapshot(folder) == after, "the second run changed the folder")

        # Usage errors: status 2 and nothing written, even where there is work.
        fresh = make_folder(os.path.join(workdir, "fresh"))
        for bad in (["--red", "60"], ["--red", "60", "--overwrite"], ["--jobs", "0"], ["--blue", "1.5"],
                    ["--bogus"], ["--quiet"]):
            for target in (folder, fresh):
                state = cli.snapshot(target)
                paths = [target] if bad != ["--quiet"] else []
                result = cli.run(binary, bad + paths)
                check(result.returncode == 2, f"{bad}: status {result.returncode}, expected 2")
                check(result.stdout == "" and "ochrella-cli: " in result.stderr, f"{bad}: {result.stderr!r}")
                check(cli.snapshot(target) == state, f"{bad} wrote into {target}")

        helped = cli.run(binary, ["--help"])
        check(helped.returncode == 0 and helped.stdout.startswith("Usage: ochrella-cli"), "--help")
        version = cli.run(binary, ["--version"])
        check(version.returncode == 0 and re.fullmatch(r"ochrella-cli \d+\.\d+\.\d+\n", version.stdout), "--version")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
