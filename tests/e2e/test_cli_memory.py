"""Memory a photo takes to open, measured from outside (the peak resident
size /usr/bin/time reports), against the per-photo memory limit:

- the memory table: each decompression bomb of tests/data/images/bombs
  (made by scripts/make-memory-bombs.py, or found by the fuzz targets)
  given to ochrella-cli, at the default limit and at --memory-limit 1G,
  stays under the limit and is refused with its reason, the memory one
  where the file is whole (or, the animation's canvas, opens within the
  default limit);
- a 24-megapixel photo of every format and depth opens within the default
  limit (3 GB), both as a save reads it and as the window shows it, and
  ImageFileIO::memoryToOpen's estimate from the header is not below what
  the opening took;
- the reasons libheif's own limits and decoders used to get wrong: a grid
  of more tiles than libheif decodes, and an AVIF whose alpha plane is
  damaged (dav1d once decoded that plane and printed its own lines before
  the program's);
- a TIFF opened under every address-space limit (prlimit --as) from too
  little to enough: it opens, or there is not enough memory, never "the
  file is damaged" (a strip buffer, ours or libtiff's, that could not be
  had once was).

Built with AddressSanitizer (make asan), whose shadow memory counts in the
resident size and which cannot start under an address-space limit, the
memory table is checked, the rest only opens the photos."""

import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

import cli_helpers as cli
from harness import check

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BOMBS = os.path.join(SOURCE_DIR, "tests", "data", "images", "bombs")
GIB = 1 << 30
DEFAULT_LIMIT = 3 * GIB
NEEDS = "the image needs about "

# Each bomb and its reason whatever the limit (1 GB or more); OPENS: opened
# (by the opener: a save of it would take minutes) within that limit, its
# peak within the estimate the limit was checked against.
OPENS = None
TABLE = {
    "tile.tiff": NEEDS,           # one 65536 x 65536 tile: 4 GB for a 1000 x 1000 picture
    "canvas.webp": (OPENS, NEEDS),   # a 1 x 1 frame on a 16383 x 12000 canvas (libwebp's animation decoder kept it twice)
    "grid.heic": NEEDS,           # 12-bit 12800 x 12800 grid of one tile repeated
    "grid.avif": NEEDS,
    "flat.jxl": NEEDS,            # 14000 x 14000 of one colour in 7 KB
    "coded.heic": "the file is damaged",        # coded 8192 x 8192, declared 1024 x 1024
    "coded.avif": "the file is damaged",
    "coded-grid.heic": "the file is damaged",   # grid description twice the declared size
    "cropped-grid.heic": OPENS,   # a 9600 x 9600 12-bit grid shown as 64 x 64
    "stray-ispe.heic": "the file is damaged",   # the same with 'ispe' in a free box's data
    # Out-of-memory inputs the fuzz targets found (also in fuzz/corpus).
    "fuzz-grid-beside-stray-ispe.heic": "the file is damaged",   # 32 x 24 declared, 20835 x 28524 described
    "fuzz-grid-of-one-tile-larger.heic": "the file is damaged",  # 32 x 24 declared, 26482 x 26980 described
    "fuzz-strips-of-many-samples.tiff": NEEDS,   # 63489 samples a pixel
    "fuzz-tiles-of-many-samples.tiff": NEEDS,    # 8449 samples a pixel, tiles 65535 wide
}


def bombs_module():
    found = importlib.util.spec_from_file_location("bombs", os.path.join(SOURCE_DIR, "scripts", "make-memory-bombs.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def peak_of(command, workdir):
    """(completed process, peak resident bytes) of command."""
    report = os.path.join(workdir, "peak.txt")
    done = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%M"] + command, capture_output=True,
                          text=True, env=cli.environment(), timeout=240)
    with open(report) as f:
        kilobytes = int(f.read().strip().splitlines()[-1])
    return done, kilobytes * 1024


def memory_table(binary, opener, workdir):
    for name, reasons in TABLE.items():
        reasons = reasons if isinstance(reasons, tuple) else (reasons, reasons)
        for option, limit, reason in (([], DEFAULT_LIMIT, reasons[0]), (["--memory-limit", "1G"], GIB, reasons[1])):
            if reason is OPENS:
                done, peak = peak_of([opener, os.path.join(BOMBS, name), "own", str(limit)], workdir)
                check(done.returncode == 0 and done.stdout.startswith("opened "), f"{name} {option}: {done.stdout!r}")
                check(peak < limit, f"{name} {option}: peak resident size {peak >> 20} MB, over the limit")
                # What was admitted must not need more than was worked out (the program's own tens of megabytes aside).
                estimate = int(done.stdout.splitlines()[1])
                check(cli.sanitized(opener) or peak <= estimate + (64 << 20),
                      f"{name} {option}: the estimate, {estimate >> 20} MB, is below the peak, {peak >> 20} MB")
                print(f"  {name:34} {' '.join(option) or 'default':17} {peak >> 20:5} MB  opened, estimated {estimate >> 20} MB")
                continue
            folder = os.path.join(workdir, "table")
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            shutil.copy(os.path.join(BOMBS, name), folder)
            done, peak = peak_of([binary, "--quiet"] + option + [folder], workdir)
            line = f"{folder}/{name}: {reason}"
            check(done.returncode == 1 and done.stderr.startswith(line) and done.stderr.count("\n") == 1,
                  f"{name} {option}: status {done.returncode}, standard error {done.stderr!r}, wanted {line!r}")
            check(peak < limit, f"{name} {option}: peak resident size {peak >> 20} MB, over the limit")
            check(os.listdir(folder) == [name], f"{name} {option}: something was written: {os.listdir(folder)}")
            print(f"  {name:34} {' '.join(option) or 'default':17} {peak >> 20:5} MB  {done.stderr.strip().split(': ', 1)[1]}")


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def photos_of_every_format(workdir):
    """(name, path) of a 6000 x 4000 picture with a photo's detail in each
    format and depth the program reads."""
    base = os.path.join(workdir, "base.v")
    run("vips", "gaussnoise", base, "6000", "4000", "--sigma", "40", "--mean", "128")
    rgb16 = os.path.join(workdir, "rgb16.png")
    rgb8 = os.path.join(workdir, "rgb8.png")
    rgba8 = os.path.join(workdir, "rgba8.png")
    three = os.path.join(workdir, "three.v")
    run("vips", "bandjoin", f"{base} {base} {base}", three)
    run("vips", "cast", three, rgb8, "uchar")
    run("convert", rgb8, "-depth", "16", "-evaluate", "multiply", "1.001", "PNG48:" + rgb16)
    run("convert", rgb8, "-alpha", "set", "-channel", "A", "-evaluate", "set", "70%", "+channel", "PNG32:" + rgba8)

    made = {"png 8-bit": rgb8, "png 16-bit": rgb16, "png 8-bit alpha": rgba8}

    def make(name, output, *command):
        run(*command)
        made[name] = output

    out = lambda name: os.path.join(workdir, name)
    make("jpeg", out("photo.jpg"), "convert", rgb8, "-quality", "90", out("photo.jpg"))
    make("tiff 8-bit", out("photo8.tif"), "vips", "tiffsave", rgb8, out("photo8.tif"), "--compression", "lzw")
    make("tiff 16-bit tiled", out("photo16.tif"),
         "vips", "tiffsave", rgb16, out("photo16.tif"), "--tile", "--compression", "deflate")
    make("webp lossy", out("photo.webp"), "cwebp", "-quiet", "-q", "80", rgb8, "-o", out("photo.webp"))
    make("webp lossless alpha", out("lossless.webp"),
         "cwebp", "-quiet", "-lossless", "-z", "0", rgba8, "-o", out("lossless.webp"))
    make("heic 8-bit", out("photo8.heic"), "heif-enc", "-q", "60", "-o", out("photo8.heic"), rgb8)
    make("heic 10-bit", out("photo10.heic"), "heif-enc", "-q", "60", "-b", "10", "-o", out("photo10.heic"), rgb16)
    make("avif 8-bit alpha", out("photo8.avif"), "heif-enc", "-A", "-q", "60", "-o", out("photo8.avif"), rgba8)
    make("avif 12-bit", out("photo12.avif"), "heif-enc", "-A", "-q", "60", "-b", "12", "-o", out("photo12.avif"), rgb16)
    for name, source, options in (("jxl lossy", rgb8, ["-d", "1", "-e", "3"]),
                                  ("jxl lossless 16-bit", rgb16, ["-d", "0", "-e", "1"]),
                                  ("jxl lossy alpha", rgba8, ["-d", "1", "-e", "3"])):
        target = out(name.replace(" ", "-") + ".jxl")
        subprocess.run(["cjxl", source, target] + options, check=True, capture_output=True)
        made[name] = target
    return made


def photos_open_within_the_limit(opener, photos, workdir):
    for name, path in photos.items():
        for depth in ("own", "shown"):
            done, peak = peak_of([opener, path, depth], workdir)
            lines = done.stdout.splitlines()
            check(done.returncode == 0 and lines and lines[0] == "opened 6000 x 4000",
                  f"{name} ({depth}): {done.stdout!r} {done.stderr!r}")
            if cli.sanitized(opener):
                continue
            estimate = int(lines[1])
            check(peak < DEFAULT_LIMIT, f"{name} ({depth}): peak resident size {peak >> 20} MB")
            # The program itself (libraries, the framework) takes some tens of megabytes the estimate leaves out.
            check(peak <= estimate + (64 << 20),
                  f"{name} ({depth}): the estimate, {estimate >> 20} MB, is below the peak, {peak >> 20} MB")
            print(f"  {name:20} {depth:5} peak {peak >> 20:5} MB, estimated {estimate >> 20:5} MB")


def libraries_reasons(binary, workdir):
    bombs = bombs_module()
    folder = os.path.join(workdir, "reasons")
    os.makedirs(folder)

    # A 12800 x 12800 grid of 2500 tiles: within the pixel cap and the memory
    # limit, beyond the tiles libheif decodes.
    tile_png = os.path.join(workdir, "tile.png")
    run("convert", "-size", "256x256", "-seed", "3", "plasma:fractal", "-depth", "8", tile_png)
    tile_heic = os.path.join(workdir, "tile.heic")
    run("heif-enc", "-q", "20", "-o", tile_heic, tile_png)
    config, tile = bombs.coded_tile(tile_heic)
    with open(os.path.join(folder, "tiles.heic"), "wb") as f:
        f.write(bombs.repeated_grid(config, tile, 256, 12800, 8, False))

    # An AVIF whose alpha plane's coded bytes are damaged (its first item, before the colour picture).
    alpha_png = os.path.join(workdir, "alpha.png")
    run("convert", "-size", "256x256", "-seed", "4", "plasma:fractal", "-alpha", "set", "-channel", "A",
        "-evaluate", "set", "50%", "+channel", "-depth", "8", "PNG32:" + alpha_png)
    alpha_avif = os.path.join(workdir, "alpha.avif")
    run("heif-enc", "-A", "-q", "40", "-o", alpha_avif, alpha_png)
    config, plane = bombs.coded_tile(alpha_avif)
    with open(alpha_avif, "rb") as f:
        data = bytearray(f.read())
    at = data.find(plane)
    check(at > 0 and len(plane) > 12, "the alpha plane's bytes are not found in the AVIF")
    for i in range(at + 8, at + 14):
        data[i] ^= 0xff
    with open(os.path.join(folder, "alpha.avif"), "wb") as f:
        f.write(data)

    for name, reason in (("tiles.heic", "the image is made of too many pieces to open"),
                         ("alpha.avif", "the file is damaged")):
        done = cli.run(binary, ["--quiet", os.path.join(folder, name)])
        wanted = f"{folder}/{name}: {reason}\n"
        check(done.returncode == 1 and done.stderr == wanted,
              f"{name}: status {done.returncode}, standard error {done.stderr!r}, wanted {wanted!r}")


def short_of_memory(opener, photos, workdir):
    whole = os.path.join(workdir, "one-strip.tif")
    run("tiffcp", "-c", "lzw", "-r", "4000", photos["tiff 8-bit"], whole)
    outcomes = set()
    for megabytes in range(64, 520, 8):
        done = subprocess.run(["prlimit", f"--as={megabytes << 20}", opener, whole, "own", str(1 << 40)],
                              capture_output=True, text=True, env=cli.environment(), timeout=60)
        outcome = done.stdout.splitlines()[0] if done.stdout else done.stderr.strip()
        check(outcome in ("opened 6000 x 4000", "not enough memory to open the image"),
              f"a one-strip TIFF under an address-space limit of {megabytes} MB: {outcome!r}")
        outcomes.add(outcome)
    check(len(outcomes) == 2, f"the limits tried do not reach from too little to enough: {outcomes}")


def main(binary, opener):
    workdir = tempfile.mkdtemp(prefix="ochrella-memory-")
    try:
        print("memory table:")
        memory_table(binary, opener, workdir)
        libraries_reasons(binary, workdir)
        print("24-megapixel photos:")
        photos = photos_of_every_format(workdir)
        photos_open_within_the_limit(opener, photos, workdir)
        if not cli.sanitized(opener):
            short_of_memory(opener, photos, workdir)
        print("ok")
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
