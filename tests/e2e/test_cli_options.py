"""ochrella-cli's options for scripts and big archives, one scenario each in
a table, every one on a fresh copy of this tree (no display):

    in/a.png  in/b.jpg  in/sub/c.png
    in/.hidden/h.png  in/sub/.git/x.png    hidden folders: never gone into
    in/sub/loop -> ..                      a symbolic link loop
    in/alias -> sub                        a link to a folder: not followed
    other/a.png                            a_adjusted.png again, under --output

- --recursive goes into subfolders, beside the sources or, with --output,
  into the same subfolders under DIR; a second a.png meeting the first one's
  result there fails alone, named;
- --dry-run lists what it would write and writes nothing, not even DIR;
- --keep-dates gives each result its source's modification time;
- --json prints one JSON object per photo and a summary, nothing else;
- --from-settings takes the values the window stored in its settings file
  (the user's by default), an explicit --green wins; a missing or damaged
  file is a usage error (status 2) that writes nothing.
The results' pixels are computed here from the sources and the values."""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import cli_helpers as cli
from harness import check

OLD_TIME_NS = 1_000_000_000_123_456_789


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True)


def make_tree(root):
    for folder in ("in/.hidden", "in/sub/.git", "other"):
        os.makedirs(os.path.join(root, folder))
    for seed, name in enumerate(("in/a.png", "in/sub/c.png", "in/.hidden/h.png", "in/sub/.git/x.png", "other/a.png")):
        convert("-size", "24x16", "-seed", str(seed + 1), "plasma:", "-depth", "8", "-type", "TrueColor",
                os.path.join(root, name))
    convert("-size", "24x16", "-seed", "9", "plasma:", "-quality", "90", os.path.join(root, "in/b.jpg"))
    os.symlink("..", os.path.join(root, "in/sub/loop"))
    os.symlink("sub", os.path.join(root, "in/alias"))
    for name in ("in/a.png", "in/b.jpg", "in/sub/c.png"):
        os.utime(os.path.join(root, name), ns=(OLD_TIME_NS, OLD_TIME_NS))


def settings_file(path, pairs):
    """The window's plain binary form: the count, then zero-terminated keys and values."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = struct.pack("<i", len(pairs))
    for key, value in pairs:
        data += key.encode() + b"\0" + value.encode() + b"\0"
    with open(path, "wb") as f:
        f.write(data)


def sliders(red, green, blue):
    return [("lastOpenedFolder", "/photos"), ("redValue", str(red)), ("greenValue", str(green)),
            ("blueValue", str(blue)), ("clippingMarks", "1")]


# ------------------------------------------------------------------ checks
def pixels_are(root, source, result, values):
    written = cli.rgba(os.path.join(root, result))
    expected = cli.adjusted_rgba(cli.rgba(os.path.join(root, source))[2], *values)
    check(written[2] == expected, f"{result}: not {source} shifted by {values}")


def lines(text):
    return text.splitlines()


def json_objects(out):
    objects = [json.loads(line) for line in lines(out)]   # every line is one object
    return objects[:-1], objects[-1]


def check_recursive_beside(root, run):
    check(run.stdout == "3 written, 0 skipped (result exists already), 0 failed\n", f"summary {run.stdout!r}")
    pixels_are(root, "in/sub/c.png", "in/sub/c_adjusted.png", (10, -5, 3))


def check_clash(root, run):
    check(run.stderr == f"{root}/other/a.png: its result {root}/out/a_adjusted.png is the result of "
                       f"{root}/in/a.png already\n", f"standard error {run.stderr!r}")
    pixels_are(root, "in/a.png", "out/a_adjusted.png", (10, -5, 3))


def check_dry_run(root, run):
    check(lines(run.stdout) == [f"write {root}/in/a.png -> {root}/out/a_adjusted.png",
                                f"write {root}/in/b.jpg -> {root}/out/b_adjusted.jpg",
                                f"write {root}/in/sub/c.png -> {root}/out/sub/c_adjusted.png",
                                "Dry run: 3 to write, 0 skipped (result exists already), 0 failed; nothing written"],
          f"dry run listing {run.stdout!r}")
    check(not os.path.exists(os.path.join(root, "out")), "the dry run made the output folder")


def check_dates(root, run):
    for name in ("in/a_adjusted.png", "in/b_adjusted.jpg", "in/sub/c_adjusted.png"):
        check(os.stat(os.path.join(root, name)).st_mtime_ns == OLD_TIME_NS, f"{name} has not its source's date")


def check_json(root, run):
    photos, summary = json_objects(run.stdout)
    seen = {(p["source"], p["result"], p["status"], p["reason"]) for p in photos}
    check(seen == {(f"{root}/gone.png", None, "failed", "no such file or folder"),
                   (f"{root}/in/a.png", f"{root}/in/a_adjusted.png", "written", ""),
                   (f"{root}/in/b.jpg", f"{root}/in/b_adjusted.jpg", "written", ""),
                   (f"{root}/in/sub/c.png", f"{root}/in/sub/c_adjusted.png", "written", "")}, f"objects {seen}")
    check(all(isinstance(p["seconds"], (int, float)) and p["seconds"] >= 0 for p in photos), "seconds")
    check({k: summary[k] for k in ("summary", "written", "skipped", "failed", "dry_run", "interrupted_by")}
          == {"summary": True, "written": 3, "skipped": 0, "failed": 1, "dry_run": False, "interrupted_by": None},
          f"summary {summary}")


def check_from_settings(values):
    def checker(root, run):
        pixels_are(root, "in/a.png", "in/a_adjusted.png", values)
    return checker


def check_usage_error(message):
    def checker(root, run):
        check(run.stdout == "" and run.stderr.startswith(f"ochrella-cli: {message.format(root=root)}\n"),
              f"standard error {run.stderr!r}")
    return checker


# (what, arguments, HOME's settings (None: none), status, new files, check)
VALUES = ["--red", "10", "--green", "-5", "--blue", "3"]
CASES = [
    ("--recursive beside the sources, no hidden folder, no link followed",
     VALUES + ["--recursive", "in"], None, 0,
     {"in/a_adjusted.png", "in/b_adjusted.jpg", "in/sub/c_adjusted.png"}, check_recursive_beside),
    ("without --recursive, the folder's own photos only",
     VALUES + ["in"], None, 0, {"in/a_adjusted.png", "in/b_adjusted.jpg"}, None),
    ("--recursive --output: the same subfolders under DIR, a name clash fails alone",
     VALUES + ["--recursive", "--output", "out", "in", "other"], None, 1,
     {"out", "out/sub", "out/a_adjusted.png", "out/b_adjusted.jpg", "out/sub/c_adjusted.png"}, check_clash),
    ("--dry-run writes nothing and lists what it would",
     VALUES + ["--dry-run", "--recursive", "--output", "out", "in"], None, 0, set(), check_dry_run),
    ("--keep-dates",
     VALUES + ["--keep-dates", "--recursive", "in"], None, 0,
     {"in/a_adjusted.png", "in/b_adjusted.jpg", "in/sub/c_adjusted.png"}, check_dates),
    ("--json",
     VALUES + ["--json", "--recursive", "in", "gone.png"], None, 1,
     {"in/a_adjusted.png", "in/b_adjusted.jpg", "in/sub/c_adjusted.png"}, check_json),
    ("--from-settings: the user's settings file",
     ["--from-settings", "in/a.png"], sliders(-12, 25, 7), 0, {"in/a_adjusted.png"}, check_from_settings((-12, 25, 7))),
    ("--from-settings=FILE with --green given",
     ["--green", "-4", "--from-settings=elsewhere.settings", "in/a.png"], None, 0, {"in/a_adjusted.png"},
     check_from_settings((20, -4, -30))),
    ("--from-settings without a settings file",
     ["--from-settings", "in"], None, 2, set(),
     check_usage_error("--from-settings: {root}/home/.Ochrella/Ochrella.settings: no such file")),
    ("--from-settings with a damaged settings file",
     ["--from-settings", "in"], sliders(90, 0, 0), 2, set(),
     check_usage_error("--from-settings: {root}/home/.Ochrella/Ochrella.settings is damaged: "
                       "redValue 90 is out of range (-50 to 50)")),
]


def run_case(binary, workdir, case):
    what, args, home_settings, status, new_files, checker = case
    root = tempfile.mkdtemp(dir=workdir)
    make_tree(root)
    home = os.path.join(root, "home")
    os.makedirs(home)
    if home_settings is not None:
        settings_file(os.path.join(home, ".Ochrella/Ochrella.settings"), home_settings)
    settings_file(os.path.join(root, "elsewhere.settings"), sliders(20, 50, -30))

    before = cli.snapshot(root)
    env = cli.environment()
    env["HOME"] = home
    run = cli.run(binary, args, env=env, cwd=root)
    check(run.returncode == status, f"{what}: status {run.returncode}, expected {status}: {run.stderr}")
    after = cli.snapshot(root)
    changed = [k for k, v in before.items() if after.get(k) != v and not os.path.isdir(os.path.join(root, k))]
    check(not changed, f"{what}: files that were there changed: {changed}")
    new = set(after) - set(before)
    check(new == new_files, f"{what}: new files {sorted(new)}, expected {sorted(new_files)}")
    if checker is not None:
        try:
            checker(root, run)
        except Exception as e:
            raise type(e)(f"{what}: {e}")


def main(binary):
    workdir = tempfile.mkdtemp(prefix="ochrella-cli-options-")
    try:
        for case in CASES:
            run_case(binary, os.path.realpath(workdir), case)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
