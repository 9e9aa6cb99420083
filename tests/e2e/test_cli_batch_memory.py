"""ochrella-cli on real photos within a memory limit, at the default number of
jobs (one per core). The photos are a camera wallpaper of Debian's
plasma-workspace-wallpapers, upscaled to 24 MP.

- Eight 24 MP JPEG XL photos, and a 196 MP 16-bit PNG that needs more than
  the run's whole budget, complete within 4 GB (a scope of systemd-run with
  MemoryMax where that works, else an address-space limit): every result is
  written, nothing is killed. The same folder with the PNG needing more than
  the per-photo limit (--memory-limit 1G) fails that photo alone, with the
  reason, exit status 1 and the summary.
- Under ulimit -v (as batch schedulers set it), a folder of small and 24 MP
  photos: the small ones are written, the large ones that cannot get their
  memory fail with "not enough memory", the run ends with status 1 and its
  summary (no codec ends the process).
- At --jobs 8 the run's threads stay within one budget: the photos' codecs
  share the cores (max(1, cores / 8) threads each, more for the last photos
  left), besides the workers; a codec working on threads of its own (x265,
  aom) holds one more meanwhile (its frame thread) while its worker waits:
  at most cores + 2 x 8, and the main thread and the signal watcher.

Built with AddressSanitizer (make asan), which cannot start under an
address-space limit, the folders are adjusted without one: the results,
reasons and summaries are checked, and the ulimit -v run is left out."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import cli_helpers as cli
from harness import check

WALLPAPER = "/usr/share/wallpapers/Volna/contents/images/5120x2880.jpg"
GIGABYTE = 1 << 30
SUMMARY = re.compile(r"^(\d+) written, 0 skipped \(result exists already\), (\d+) failed$", re.M)


def run_quietly(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def photo_24mp(root):
    """The wallpaper (a camera photo, 5120 x 2880) upscaled to 6000 x 4000."""
    check(os.path.exists(WALLPAPER), f"{WALLPAPER} is missing (plasma-workspace-wallpapers)")
    picture = os.path.join(root, "photo.v")
    run_quietly("vips", "resize", WALLPAPER, picture, "1.171875", "--vscale", "1.3888889")
    return picture


def zero_png(path, width, height):
    """A valid 16-bit RGBA PNG of black, transparent pixels: small on disk, large to open."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    row = b"\0" * (1 + width * 8)
    packer = zlib.compressobj(1)
    data = b"".join([packer.compress(row) for _ in range(height)] + [packer.flush()])
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 16, 6, 0, 0, 0))
                + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def memory_limited(command, limit):
    """command run within `limit` bytes: a systemd scope when systemd runs
    here, else an address-space limit (prlimit --as); a sanitized build as it is."""
    if cli.sanitized(command[0]):
        return command
    probe = subprocess.run(["systemd-run", "--scope", "--quiet", "-p", f"MemoryMax={limit}", "true"],
                           capture_output=True)
    if probe.returncode == 0:
        return ["systemd-run", "--scope", "--quiet", "-p", f"MemoryMax={limit}"] + command
    return ["prlimit", f"--as={limit}"] + command


def run(command):
    return subprocess.run(command, capture_output=True, text=True, env=cli.environment(), timeout=240)


def summary(result):
    found = SUMMARY.search(result.stdout)
    check(found is not None, f"no summary: {result.stdout!r} {result.stderr!r}")
    return int(found.group(1)), int(found.group(2))


def results(folder):
    return sorted(name for name in os.listdir(folder) if not name.startswith("."))


def within_four_gigabytes(binary, root, picture):
    photos = os.path.join(root, "jxl")
    os.makedirs(photos)
    run_quietly("vips", "jxlsave", picture, os.path.join(photos, "p1.jxl"), "--Q", "85")
    for i in range(2, 9):
        shutil.copy(os.path.join(photos, "p1.jxl"), os.path.join(photos, f"p{i}.jxl"))
    zero_png(os.path.join(photos, "huge.png"), 14000, 14000)
    expected = [f"p{i}_adjusted.jxl" for i in range(1, 9)] + ["huge_adjusted.png"]

    out = os.path.join(root, "out-whole")
    done = run(memory_limited([binary, "--red", "10", "--output", out, photos], 4 * GIGABYTE))
    check(done.returncode == 0, f"status {done.returncode} within 4 GB: {done.stderr}")
    check(summary(done) == (9, 0), f"not all written: {done.stdout}")
    check(results(out) == sorted(expected), f"results: {results(out)}")
    for name in expected:
        with open(os.path.join(out, name), "rb") as f:
            head = f.read(12)
        check(head.startswith(b"\x89PNG") if name.endswith(".png") else head[:2] == b"\xff\x0a" or b"JXL " in head,
              f"{name} is not a whole result: {head!r}")

    out = os.path.join(root, "out-limited")
    refused = run(memory_limited([binary, "--red", "10", "--memory-limit", "1G", "--output", out, photos], 4 * GIGABYTE))
    check(refused.returncode == 1, f"status {refused.returncode} with the PNG over the limit: {refused.stderr}")
    check(summary(refused) == (8, 1), f"summary: {refused.stdout}")
    check(f"{photos}/huge.png: the image needs about 1." in refused.stderr, f"the PNG's reason: {refused.stderr}")
    check(results(out) == sorted(expected[:-1]), f"results: {results(out)}")


def under_ulimit_v(binary, root, picture):
    photos = os.path.join(root, "mixed")
    os.makedirs(photos)
    run_quietly("vips", "resize", picture, os.path.join(photos, "small1.jpg[Q=90]"), "0.2")
    for i in (2, 3):
        shutil.copy(os.path.join(photos, "small1.jpg"), os.path.join(photos, f"small{i}.jpg"))
    run_quietly("vips", "jxlsave", picture, os.path.join(photos, "large.jxl"), "--Q", "85")
    run_quietly("vips", "heifsave", picture, os.path.join(photos, "large.heic"), "--Q", "85")
    run_quietly("vips", "pngsave", picture, os.path.join(photos, "large.png"), "--compression", "1")

    out = os.path.join(root, "out-ulimit")
    done = run(["prlimit", f"--as={800 << 20}", binary, "--red", "10", "--output", out, photos])
    check(done.returncode == 1, f"status {done.returncode} under ulimit -v (a signal when negative): {done.stderr}")
    written, failed = summary(done)
    check(written + failed == 6 and failed >= 1, f"summary: {done.stdout}")
    written_names = results(out)
    check({f"small{i}_adjusted.jpg" for i in (1, 2, 3)} <= set(written_names), f"small photos not written: {written_names}")
    failures = [line for line in done.stderr.splitlines() if line]
    check(len(failures) == failed, f"failures named: {failures}")
    check(any(line.startswith(f"{photos}/large.jxl: not enough memory") for line in failures), f"{failures}")
    for line in failures:
        check(re.match(rf"^{re.escape(photos)}/large\.(jxl|heic|png): not enough memory", line), f"failure: {line}")


def thread_budget(binary, root, picture):
    photos = os.path.join(root, "formats")
    os.makedirs(photos)
    small = os.path.join(root, "small.v")
    run_quietly("vips", "resize", picture, small, "0.4")
    run_quietly("vips", "pngsave", small, os.path.join(photos, "a.png"))
    run_quietly("vips", "jxlsave", small, os.path.join(photos, "b.jxl"))
    run_quietly("vips", "heifsave", small, os.path.join(photos, "c.heic"))
    run_quietly("vips", "heifsave", small, os.path.join(photos, "d.avif"), "--compression", "av1", "--effort", "2")
    run_quietly("vips", "webpsave", small, os.path.join(photos, "e.webp"))
    run_quietly("vips", "tiffsave", small, os.path.join(photos, "f.tif"))
    for name in os.listdir(photos):
        for i in range(1, 4):
            shutil.copy(os.path.join(photos, name), os.path.join(photos, f"{i}{name}"))

    cores = len(os.sched_getaffinity(0))
    jobs = 8
    budget = 2 + jobs + cores + jobs   # main and watcher, the workers, the codecs' shares, their frame threads
    process = subprocess.Popen([binary, "--red", "10", "--jobs", str(jobs), "--output", os.path.join(root, "out-threads"),
                                photos], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=cli.environment())
    most = 0
    while process.poll() is None:
        try:
            most = max(most, len(os.listdir(f"/proc/{process.pid}/task")))
        except OSError:
            pass
        time.sleep(0.0005)
    check(process.returncode == 0, f"status {process.returncode}: {process.stderr.read()}")
    check(0 < most <= budget, f"{most} threads at --jobs {jobs} on {cores} cores, more than the {budget} budgeted")


def main(binary):
    root = os.path.realpath(tempfile.mkdtemp(prefix="ochrella-cli-batch-memory-"))
    try:
        picture = photo_24mp(root)
        within_four_gigabytes(binary, root, picture)
        if not cli.sanitized(binary):
            under_ulimit_v(binary, root, picture)
        thread_budget(binary, root, picture)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
