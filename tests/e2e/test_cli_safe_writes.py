"""ochrella-cli against a hostile or unlucky folder, with no display:
- a symbolic link at a result's name is never written through: with
  --overwrite it is replaced as a link (the source it pointed at keeps its
  bytes), without it it is kept and counted as skipped;
- with --recursive --output DIR, a symbolic link to a folder placed in DIR
  (at a subfolder's name, or deeper) is not followed: the photos under it
  fail with that reason, the others are written, and nothing is written
  outside DIR;
- two runs with different values on one folder at the same time, neither
  with --overwrite: every result is whole and is one run's, and between them
  the runs write each result once and report the rest as skipped;
- names that are not UTF-8 (Latin-1) are adjusted like any other, named
  explicitly too, and an --output folder with such a name is made and used;
  messages show the undecodable bytes escaped;
- paths are literal: --output '~backup' is a folder of that name here, and
  nothing is written into HOME;
- a private (0600) photo gives a private result;
- the hidden temporary a killed run left beside a result is removed by the
  next save of that result;
- a JPEG's result is the same file whether libjpeg-turbo uses its SIMD code
  or not (JSIMD_FORCENONE=1): the same photo and values give the same file
  on every machine;
- when the system refuses threads (ulimit -u), the run says so and exits 1
  having written nothing; with threads for the workers but none for the PNG
  encoder's strips or the JPEG encoder's own, every result is still
  written, the same file; a path it
  may not reach is named as such."""

import os
import shutil
import subprocess
import sys
import tempfile
import threading

import cli_helpers as cli
from harness import check

LATIN1 = os.fsdecode(b"caf\xe9")   # "café" in Latin-1: not UTF-8


def convert(*args):
    subprocess.run(["convert"] + list(args), check=True)


def photo(path, seed, size="48x32"):
    convert("-size", size, "-seed", str(seed), "plasma:", "-depth", "8", "-type", "TrueColor", path)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def summary_counts(stdout):
    """(written, skipped, failed) from the summary line."""
    words = stdout.split()
    return int(words[0]), int(words[2]), int(words[7])


def links_are_never_written_through(binary, root):
    folder = os.path.join(root, "links")
    os.makedirs(folder)
    photo(os.path.join(folder, "photo.png"), 1)
    photo(os.path.join(folder, "other.png"), 2)
    other_bytes = read(os.path.join(folder, "other.png"))
    photo_bytes = read(os.path.join(folder, "photo.png"))
    os.symlink("photo.png", os.path.join(folder, "photo_adjusted.png"))
    os.symlink("other.png", os.path.join(folder, "other_adjusted.png"))

    kept = cli.run(binary, ["--red", "20", folder])
    check(kept.returncode == 0, f"links kept: status {kept.returncode}: {kept.stderr}")
    check(kept.stdout == "0 written, 2 skipped (result exists already), 0 failed\n", f"links kept: {kept.stdout!r}")
    check(os.path.islink(os.path.join(folder, "photo_adjusted.png")), "the link was not kept")

    replaced = cli.run(binary, ["--overwrite", "--red", "20", folder])
    check(replaced.returncode == 0, f"links replaced: status {replaced.returncode}: {replaced.stderr}")
    check(read(os.path.join(folder, "photo.png")) == photo_bytes, "the source photo was written through its link")
    check(read(os.path.join(folder, "other.png")) == other_bytes, "the other photo was written through a link")
    for name in ("photo_adjusted.png", "other_adjusted.png"):
        path = os.path.join(folder, name)
        check(not os.path.islink(path) and os.path.isfile(path), f"{name} is not a file of its own")


def output_tree_links_are_never_followed(binary, root):
    tree = os.path.join(root, "tree")
    for sub in ("sub/deep", "real/inner", "plain"):
        os.makedirs(os.path.join(tree, sub))
    for i, name in enumerate(("top.png", "sub/a.png", "sub/deep/b.png", "real/inner/c.png", "plain/d.png")):
        photo(os.path.join(tree, name), 20 + i)
    out, elsewhere = os.path.join(root, "out"), os.path.join(root, "elsewhere")
    os.makedirs(os.path.join(out, "real"))
    os.makedirs(elsewhere)
    os.symlink(elsewhere, os.path.join(out, "sub"))
    os.symlink(elsewhere, os.path.join(out, "real", "inner"))

    run = cli.run(binary, ["--recursive", "--output", out, "--red", "10", tree])
    check(run.returncode == 1, f"output links: status {run.returncode}: {run.stderr}")
    check(os.listdir(elsewhere) == [], f"written outside the output folder: {os.listdir(elsewhere)}")
    reason = "a symbolic link is in its way; links are not followed"
    expected = {f"{out}/sub: cannot make the folder ({reason})",
                f"{out}/sub/deep: cannot make the folder ({reason})",
                f"{out}/real/inner: cannot make the folder ({reason})"}
    for name in ("sub/a.png", "sub/deep/b.png", "real/inner/c.png"):
        expected.add(f"{tree}/{name}: cannot make the output folder: {reason}")
    check(set(run.stderr.splitlines()) == expected, f"output links: {run.stderr!r}")
    check(run.stdout == "2 written, 0 skipped (result exists already), 3 failed\n", f"output links: {run.stdout!r}")
    for name in ("top_adjusted.png", "plain/d_adjusted.png"):
        check(os.path.isfile(os.path.join(out, name)), f"output links: {name} was not written")


def concurrent_runs_never_replace_each_other(binary, root):
    folder = os.path.join(root, "shared")
    os.makedirs(folder)
    names = [f"p{i:02d}" for i in range(24)]
    for i, name in enumerate(names):
        photo(os.path.join(folder, name + ".png"), i + 10, "160x120")

    # What each run writes on its own.
    solo = {}
    for red in (20, -20):
        alone = os.path.join(root, f"alone{red}")
        shutil.copytree(folder, alone)
        result = cli.run(binary, ["--red", str(red), "--jobs", "1", alone])
        check(result.returncode == 0, f"solo run {red}: {result.stderr}")
        solo[red] = {n: read(os.path.join(alone, n + "_adjusted.png")) for n in names}

    results = {}

    def run(red):
        results[red] = cli.run(binary, ["--red", str(red), "--jobs", "2", folder])

    threads = [threading.Thread(target=run, args=(red,)) for red in (20, -20)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    written, skipped = {}, 0
    for red, result in results.items():
        check(result.returncode == 0, f"run {red}: status {result.returncode}: {result.stderr}")
        w, s, f = summary_counts(result.stdout)
        check(f == 0, f"run {red}: {result.stdout!r}")
        written[red] = w
        skipped += s
    check(sum(written.values()) == len(names) and skipped == len(names),
          f"between them the runs wrote {written} and skipped {skipped} of {len(names)} results")

    whose = {20: 0, -20: 0}
    for n in names:
        data = read(os.path.join(folder, n + "_adjusted.png"))
        owners = [red for red in (20, -20) if solo[red][n] == data]
        check(len(owners) == 1, f"{n}_adjusted.png is neither run's whole result")
        whose[owners[0]] += 1
    check(whose == written, f"results on disk by run {whose}, runs reported {written} written")


def names_are_bytes(binary, root):
    folder = os.path.join(root, LATIN1)
    os.makedirs(folder)
    photo(os.path.join(folder, LATIN1 + ".png"), 3)
    photo(os.path.join(folder, "plain.png"), 4)
    with open(os.path.join(folder, LATIN1 + "-broken.jpg"), "wb") as f:
        f.write(b"\xff\xd8\xff\xe0not a jpeg")

    result = cli.run(binary, ["--blue", "10", folder])
    escaped = os.path.join(root, "caf\\xE9")
    check(result.returncode == 1, f"Latin-1 folder: status {result.returncode}: {result.stderr}")
    check(result.stdout == "2 written, 0 skipped (result exists already), 1 failed\n", f"Latin-1 folder: {result.stdout!r}")
    check(result.stderr == f"{escaped}/caf\\xE9-broken.jpg: the file is incomplete\n", f"Latin-1 folder: {result.stderr!r}")
    made = os.path.join(folder, LATIN1 + "_adjusted.png")
    check(os.path.isfile(made), "the Latin-1 photo's result is missing")
    source = cli.rgba(os.path.join(folder, LATIN1 + ".png"))
    check(cli.rgba(made)[2] == cli.adjusted_rgba(source[2], 0, 0, 10), "the Latin-1 photo's result holds other pixels")

    # Named explicitly, into an output folder with a Latin-1 name (made here).
    output = os.path.join(root, "out-" + LATIN1)
    named = cli.run(binary, ["--blue", "10", "--output", output, os.path.join(folder, LATIN1 + ".png")])
    check(named.returncode == 0, f"named explicitly: status {named.returncode}: {named.stderr}")
    check(os.listdir(output) == [LATIN1 + "_adjusted.png"], f"output folder holds {os.listdir(output)}")
    check(read(os.path.join(output, LATIN1 + "_adjusted.png")) == read(made), "the named photo's result differs")


def paths_are_literal(binary, root):
    work = os.path.join(root, "literal")
    home = os.path.join(root, "home")
    os.makedirs(work)
    os.makedirs(home)
    photo(os.path.join(work, "a.png"), 5)
    env = cli.environment()
    env["HOME"] = home
    result = cli.run(binary, ["--output", "~backup", "a.png"], env=env, cwd=work)
    check(result.returncode == 0, f"~backup: status {result.returncode}: {result.stderr}")
    check(os.listdir(os.path.join(work, "~backup")) == ["a_adjusted.png"], "~backup is not a folder here")
    check(os.listdir(home) == [], f"HOME got {os.listdir(home)}")


def private_photos_stay_private(binary, root):
    folder = os.path.join(root, "private")
    os.makedirs(folder)
    photo(os.path.join(folder, "secret.png"), 6)
    os.chmod(os.path.join(folder, "secret.png"), 0o600)
    result = cli.run(binary, ["--red", "5", folder])
    check(result.returncode == 0, f"private: {result.stderr}")
    mode = os.stat(os.path.join(folder, "secret_adjusted.png")).st_mode & 0o777
    check(mode == 0o600, f"a 0600 photo's result has mode {mode:o}")


def leftovers_are_removed(binary, root):
    folder = os.path.join(root, "leftover")
    os.makedirs(folder)
    photo(os.path.join(folder, "a.png"), 7)
    for slot in (0, 3):
        with open(os.path.join(folder, f".a_adjusted.png.saving-{slot}"), "wb") as f:
            f.write(b"half a picture")
    result = cli.run(binary, ["--overwrite", "--red", "5", folder])
    check(result.returncode == 0, f"leftovers: {result.stderr}")
    check(sorted(os.listdir(folder)) == ["a.png", "a_adjusted.png"], f"leftovers: {sorted(os.listdir(folder))}")


def jpeg_is_the_same_file_on_every_machine(binary, root):
    folder = os.path.join(root, "jpeg")
    os.makedirs(folder)
    # 4:2:0 like a camera's, so the decoder's upsampling counts too; a copy
    # keeps its source's sampling, so 4:2:2 and 4:4:4 count as well, and a
    # greyscale source shifted alike in every channel stays greyscale.
    sources = {"IMG_1.jpg": ["-sampling-factor", "2x2"], "IMG_2.jpg": ["-sampling-factor", "2x1"],
               "IMG_3.jpg": ["-sampling-factor", "1x1"], "IMG_4.jpg": ["-colorspace", "gray"]}
    for name, options in sources.items():
        convert("-size", "301x203", "-seed", "8", "plasma:", *options, "-quality", "93", os.path.join(folder, name))
    shifts = {"IMG_4.jpg": ["--red", "6", "--green", "6", "--blue", "6"]}
    outputs = []
    for simd in (True, False):
        env = cli.environment()
        if not simd:
            env["JSIMD_FORCENONE"] = "1"
        else:
            env.pop("JSIMD_FORCENONE", None)
        output = os.path.join(root, "jpeg-simd" if simd else "jpeg-plain")
        files = {}
        for name in sources:
            values = shifts.get(name, ["--red", "12", "--green", "-7"])
            result = cli.run(binary, [*values, "--output", output, os.path.join(folder, name)], env=env)
            check(result.returncode == 0, f"JPEG {name} (SIMD {simd}): {result.stderr}")
            files[name] = read(os.path.join(output, name.replace(".jpg", "_adjusted.jpg")))
        outputs.append(files)
    for name in sources:
        check(outputs[0][name] == outputs[1][name], f"the JPEG result of {name} changes with libjpeg-turbo's SIMD code")


# A user id no account has, so that no other process counts against its limit.
UNUSED_UID = "54321"


def with_process_limit(args, limit):
    """args run with at most `limit` threads and processes of its user. Root
    is not held to the limit: as root, args run as an unused user id."""
    command = ["prlimit", f"--nproc={limit}"] + args
    if os.geteuid() == 0:
        command = ["setpriv", f"--reuid={UNUSED_UID}", f"--regid={UNUSED_UID}", "--clear-groups"] + command
    return subprocess.run(command, capture_output=True, text=True, env=cli.environment(), timeout=120)


def refused_threads_and_unreachable_paths(binary, root):
    folder = os.path.join(root, "limited")
    os.makedirs(folder)
    names = ("a.png", "b.png", "c.jpg")
    for name, seed in zip(names, (9, 10, 12)):
        photo(os.path.join(folder, name), seed)
    os.chmod(root, 0o755)
    os.chmod(folder, 0o777)
    # The other user may not reach the build's folder (a clone in a private
    # temporary folder): it runs a copy of the program from here.
    shared = os.path.join(root, "ochrella-cli")
    shutil.copy(binary, shared)
    os.chmod(shared, 0o755)
    binary = shared

    # Not a single thread: the run says why and writes nothing.
    result = with_process_limit([binary, "--red", "5", folder], 1)
    check(result.returncode == 1, f"no threads: status {result.returncode}, expected 1: {result.stderr!r}")
    check("cannot start a worker thread" in result.stderr, f"no threads: {result.stderr!r}")
    check(sorted(os.listdir(folder)) == list(names), f"no threads: {sorted(os.listdir(folder))}")

    if os.geteuid() == 0:
        # The main thread, the signal watcher and one worker, but no more for
        # the PNG encoder or beside the JPEG decoder: every photo is still
        # written, and written the same.
        expected = {}
        results = {name: name.replace(".", "_adjusted.") for name in names}
        for name in names:
            reference = os.path.join(root, f"reference-{name}")
            os.makedirs(reference)
            shutil.copy(os.path.join(folder, name), reference)
            check(cli.run(binary, ["--red", "5", reference]).returncode == 0, "reference run")
            expected[name] = read(os.path.join(reference, results[name]))
        few = with_process_limit([binary, "--jobs", "1", "--red", "5", folder], 3)
        check(few.returncode == 0, f"few threads: status {few.returncode}: {few.stderr!r}")
        for name in names:
            check(read(os.path.join(folder, results[name])) == expected[name],
                  f"few threads: {results[name]} differs from a run with every thread")

        closed = os.path.join(root, "closed")
        os.makedirs(closed, mode=0o700)
        photo(os.path.join(closed, "c.png"), 11)
        denied = subprocess.run(["setpriv", f"--reuid={UNUSED_UID}", f"--regid={UNUSED_UID}", "--clear-groups",
                                 binary, os.path.join(closed, "c.png")],
                                capture_output=True, text=True, env=cli.environment(), timeout=120)
        check(denied.returncode == 1, f"unreachable: status {denied.returncode}")
        check(denied.stderr == f"{closed}/c.png: no permission to reach it\n", f"unreachable: {denied.stderr!r}")


def main(binary):
    root = tempfile.mkdtemp(prefix="ochrella-cli-safe-")
    try:
        links_are_never_written_through(binary, root)
        output_tree_links_are_never_followed(binary, root)
        concurrent_runs_never_replace_each_other(binary, root)
        names_are_bytes(binary, root)
        paths_are_literal(binary, root)
        private_photos_stay_private(binary, root)
        leftovers_are_removed(binary, root)
        jpeg_is_the_same_file_on_every_machine(binary, root)
        refused_threads_and_unreachable_paths(binary, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
