"""The README's recipe for spreading an archive over machines, run as the
README gives it: its GNU parallel command, read from README.md, over an
archive of three folders, with machines.txt naming ":" (this machine, as
parallel's --sshlogin : does) in place of real machines, and ochrella-cli
found on PATH.

The run is killed (SIGKILL, parallel and every job with it) as soon as the
second folder's first result appears: the first folder is done and logged,
the second part-way, the third (which holds a damaged photo) perhaps not
started. The README's second step, the same command with --resume-failed,
then completes exactly what is missing: every result the killed run left is
kept as it was (not rewritten), every missing one is written, the same bytes
a single run gives, no temporary is left anywhere, the first folder's job
is not run again, and the damaged photo's job is logged as failed (status 1)."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

import cli_helpers as cli
from harness import check

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FOLDERS = {"f1-small": 4, "f2-large": 16, "f3-damaged": 16}


def readme_command():
    """The README's GNU parallel command: the lines from "find /archive" to
    the end of that indented block, as a shell reads them."""
    with open(os.path.join(SOURCE_DIR, "README.md")) as f:
        text = f.read()
    block = re.search(r"\n    (find /archive -mindepth 1 -maxdepth 1 -type d \|\n(?:        .*\n)+)", text)
    check(block is not None, "README.md has no GNU parallel recipe starting with 'find /archive'")
    command = block.group(1)
    check("parallel --sshloginfile machines.txt" in command and "--joblog batch.log" in command,
          f"the README's recipe is not the one this scenario knows how to run: {command}")
    return command


def make_archive(root):
    archive = os.path.join(root, "archive")
    photo = os.path.join(root, "photo.jpg")
    subprocess.run(["convert", "-size", "1600x1200", "-seed", "4", "plasma:", "-quality", "92", photo], check=True)
    for folder, count in FOLDERS.items():
        os.makedirs(os.path.join(archive, folder))
        for i in range(count):
            shutil.copy(photo, os.path.join(archive, folder, f"img{i:02d}.jpg"))
    with open(photo, "rb") as f:
        whole = f.read()
    with open(os.path.join(archive, "f3-damaged", "broken.jpg"), "wb") as f:
        f.write(whole[:len(whole) // 3] + b"\xff\xd9")
    return archive


def results(archive):
    """Every file but the photos: results, and anything left behind."""
    found = {}
    for folder in FOLDERS:
        for name in os.listdir(os.path.join(archive, folder)):
            if "_adjusted" in name or name.startswith("."):
                info = os.lstat(os.path.join(archive, folder, name))
                found[f"{folder}/{name}"] = (info.st_ino, info.st_mtime_ns, info.st_size)
    return found


def session_processes(session):
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == session and fields[0] != "Z":   # the session id; a zombie is gone already
                pids.append(int(entry))
    return pids


def kill_session(session):
    """SIGKILL to parallel and every process it started (they all share the
    session it was started in), until none is left."""
    for _ in range(500):
        pids = session_processes(session)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.01)
    check(False, "the killed run's processes did not go")


def main(binary):
    workdir = os.path.realpath(tempfile.mkdtemp(prefix="ochrella-cli-parallel-"))
    try:
        archive = make_archive(workdir)
        command = readme_command().replace("/archive", archive)
        resume = command.replace("parallel ", "parallel --resume-failed ", 1)
        bin_dir = os.path.join(workdir, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.abspath(binary), os.path.join(bin_dir, "ochrella-cli"))
        with open(os.path.join(workdir, "machines.txt"), "w") as f:
            f.write(":\n")
        env = cli.environment()
        env["PATH"] = bin_dir + os.pathsep + env["PATH"]
        env["PARALLEL_HOME"] = os.path.join(workdir, "parallel-home")   # not the user's ~/.parallel
        os.makedirs(env["PARALLEL_HOME"])

        # What one plain run writes for each photo (all are copies of one).
        reference_dir = os.path.join(workdir, "reference")
        os.makedirs(reference_dir)
        shutil.copy(os.path.join(archive, "f1-small", "img00.jpg"), reference_dir)
        args = re.search(r"ochrella-cli (.*) \{\}", command).group(1).split()
        check(cli.run(binary, args + [reference_dir], env=env).returncode == 0, "the reference run failed")
        with open(os.path.join(reference_dir, "img00_adjusted.jpg"), "rb") as f:
            reference = f.read()

        # The first run, killed once the second folder has begun.
        first = subprocess.Popen(["bash", "-c", command], cwd=workdir, env=env, start_new_session=True,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while not any(k.startswith("f2-large/") for k in results(archive)):
            if first.poll() is not None:
                check(False, f"the run ended before the second folder began: {first.communicate()}")
            check(time.monotonic() < deadline, "the second folder never began")
            time.sleep(0.005)
        kill_session(first.pid)
        first.wait()

        killed = results(archive)
        done = {k for k in killed if not os.path.basename(k).startswith(".")}
        check({f"f1-small/img{i:02d}_adjusted.jpg" for i in range(4)} <= done, f"the first folder is not done: {sorted(killed)}")
        missing_before = sum(FOLDERS.values()) - len(done)
        check(missing_before > 0, "nothing was left to do when the run was killed")

        # The README's second step.
        second = subprocess.run(["bash", "-c", resume], cwd=workdir, env=env, capture_output=True, text=True, timeout=240)
        check(second.returncode == 1, f"the resumed run: status {second.returncode}, expected 1 (the damaged photo): "
                                      f"{second.stderr}")
        check(f"{archive}/f3-damaged/broken.jpg: " in second.stderr, f"the damaged photo is not named: {second.stderr}")

        final = results(archive)
        expected = {f"{folder}/img{i:02d}_adjusted.jpg" for folder, count in FOLDERS.items() for i in range(count)}
        check(set(final) == expected, f"after the resumed run: extra {sorted(set(final) - expected)}, "
                                      f"missing {sorted(expected - set(final))}")
        rewritten = [k for k in done if final[k] != killed[k]]
        check(not rewritten, f"results the killed run had written were written again: {rewritten}")
        for name in final:
            with open(os.path.join(archive, name), "rb") as f:
                check(f.read() == reference, f"{name} is not the file a single run writes")

        # The job log: the first folder's job ran once, the damaged folder's last run failed.
        with open(os.path.join(workdir, "batch.log")) as f:
            log = [line.rstrip("\n").split("\t") for line in f][1:]
        status = {}
        runs = {}
        for fields in log:
            folder = os.path.basename(fields[-1].split()[-1])
            status[folder] = int(fields[6])
            runs[folder] = runs.get(folder, 0) + 1
        check(runs.get("f1-small") == 1 and status.get("f1-small") == 0, f"job log: {log}")
        check(status.get("f2-large") == 0 and status.get("f3-damaged") == 1, f"job log: {log}")
        print(f"ok ({missing_before} of {sum(FOLDERS.values())} results were left to the resumed run)")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1])
