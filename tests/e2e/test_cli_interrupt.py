"""ochrella-cli stopped part-way leaves no partial file: SIGINT, SIGTERM and SIGHUP
let the photo under way finish and exit 130, 143 and 129 with a summary; SIGKILL
and a kill in the middle of writing a file (the file size limit's SIGXFSZ)
leave only whole results and no temporary file. The progress bar shows on a
terminal only, and not with --quiet."""

import os
import pty
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import cli_helpers as cli
from harness import check

NUM_PHOTOS = 100


def make_photos(folder):
    """NUM_PHOTOS names for one 2-megapixel photo-like JPEG (hard links: many
    photos to work through, little to make)."""
    os.makedirs(folder)
    first = os.path.join(folder, "IMG_000.jpg")
    subprocess.run(["convert", "-size", "400x300", "-seed", "7", "plasma:fractal", "-resize", "1600x1200!",
                    "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "90", first], check=True)
    for i in range(1, NUM_PHOTOS):
        os.link(first, os.path.join(folder, f"IMG_{i:03d}.jpg"))


def check_results_whole(out):
    """Every file in out is a complete JPEG; none is hidden (a temporary file)."""
    names = os.listdir(out)
    hidden = [n for n in names if n.startswith(".")]
    check(not hidden, f"temporary files left: {hidden}")
    for name in names:
        decoded = subprocess.run(["djpeg", "-pnm", os.path.join(out, name)], capture_output=True)
        check(decoded.returncode == 0 and decoded.stderr == b"", f"{name} is not a whole JPEG: {decoded.stderr!r}")
    return names


def start(binary, photos, out, **kwargs):
    return subprocess.Popen([binary, "--jobs", "1", "--red", "5", "--output", out, photos], env=cli.environment(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)


def wait_for_first_result(process, out, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.isdir(out) and any(not n.startswith(".") for n in os.listdir(out)):
            return
        check(process.poll() is None, f"ochrella-cli ended before writing anything (status {process.returncode})")
        time.sleep(0.005)
    check(False, "no result appeared")


def stop_signals(binary, photos, workdir):
    for number, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143), (signal.SIGHUP, 129)):
        out = os.path.join(workdir, f"out-{number.name}")
        process = start(binary, photos, out)
        wait_for_first_result(process, out)
        process.send_signal(number)
        stdout, stderr = process.communicate(timeout=60)

        check(process.returncode == status, f"{number.name}: status {process.returncode}, expected {status}: {stderr}")
        summary = re.fullmatch(r"Interrupted: (\d+) written, 0 skipped \(result exists already\), 0 failed, (\d+) not started\n",
                               stdout)
        check(summary is not None, f"{number.name}: summary {stdout!r}")
        written, not_started = int(summary.group(1)), int(summary.group(2))
        names = check_results_whole(out)
        check(len(names) == written and written + not_started == NUM_PHOTOS and not_started > 0,
              f"{number.name}: {len(names)} files, summary says {written} written, {not_started} not started")


def hard_kill(binary, photos, workdir):
    out = os.path.join(workdir, "out-SIGKILL")
    process = start(binary, photos, out)
    wait_for_first_result(process, out)
    process.kill()
    process.communicate(timeout=60)
    check(process.returncode == -signal.SIGKILL, f"SIGKILL: status {process.returncode}")
    check(0 < len(check_results_whole(out)) < NUM_PHOTOS, "SIGKILL: not stopped part-way")


def killed_while_writing(binary, photos, workdir):
    """The kernel ends the process when the file it writes outgrows the file
    size limit: a kill in the middle of a write, at a known moment."""
    out = os.path.join(workdir, "out-SIGXFSZ")
    os.makedirs(out)
    limit = 64 * 1024
    check(os.path.getsize(os.path.join(photos, "IMG_000.jpg")) > 2 * limit, "the photo is too small for the limit")

    def limit_file_size():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        signal.signal(signal.SIGXFSZ, signal.SIG_DFL)

    result = subprocess.run([binary, "--output", out, os.path.join(photos, "IMG_000.jpg")], env=cli.environment(),
                            capture_output=True, timeout=60, preexec_fn=limit_file_size)
    check(result.returncode == -signal.SIGXFSZ, f"SIGXFSZ: status {result.returncode}")
    check(os.listdir(out) == [], f"a write cut short left {os.listdir(out)}")


def progress_bar(binary, photos, workdir):
    few = os.path.join(workdir, "few")
    os.makedirs(few)
    for i in range(3):
        os.link(os.path.join(photos, f"IMG_{i:03d}.jpg"), os.path.join(few, f"p{i}.jpg"))

    def on_terminal(extra):
        out = os.path.join(workdir, "out-tty-" + "-".join(extra or ["plain"]))
        main, secondary = pty.openpty()
        result = subprocess.run([binary, "--output", out, few] + extra, env=cli.environment(),
                                stdout=subprocess.PIPE, stderr=secondary, timeout=60)
        os.close(secondary)
        seen = b""
        while True:
            try:
                chunk = os.read(main, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        os.close(main)
        check(result.returncode == 0, f"on a terminal {extra}: status {result.returncode}")
        return seen.decode()

    shown = on_terminal([])
    check("] 0 of 3" in shown and "] 3 of 3" in shown and shown.endswith("\r\x1b[K"),
          f"no progress bar on a terminal: {shown!r}")
    quiet = on_terminal(["--quiet"])
    check(quiet == "", f"--quiet on a terminal: {quiet!r}")

    piped = cli.run(binary, ["--output", os.path.join(workdir, "out-pipe"), few])
    check(piped.returncode == 0 and piped.stderr == "", f"standard error not a terminal: {piped.stderr!r}")


def main(binary):
    workdir = tempfile.mkdtemp(prefix="ochrella-cli-e2e-")
    try:
        photos = os.path.join(workdir, "photos")
        make_photos(photos)
        stop_signals(binary, photos, workdir)
        hard_kill(binary, photos, workdir)
        killed_while_writing(binary, photos, workdir)
        progress_bar(binary, photos, workdir)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
