"""The newer formats as a photographer meets them, in the real program: a
folder holding a lossless WebP, an iPhone-style HEIC, an AVIF, a lossless
JPEG XL and a HEIC cut short in copying. Each opens with the file as the
program's argument or with the arrow keys, s saves each in its own format
(checked with the formats' own tools, not with the program), and the cut file
says why it cannot be shown while the window stays usable."""
import math
import os
import subprocess
import tempfile

import harness
import imaging
from harness import check
from steps import wait_for_file, set_value_box, wait_for_before_view, before_view_sample, RED_VALUE_BOX


def run(*args):
    subprocess.run(list(args), check=True, capture_output=True)


def make_folder(folder):
    os.makedirs(folder)
    # A picture of its own for each, so that each step shows a change.
    sources = []
    for seed in range(21, 25):
        sources.append(os.path.join(folder, "..", f"source{seed}.png"))
        imaging.make_photo(sources[-1], 160, 120, seed)
    run("cwebp", "-quiet", "-lossless", "-exact", sources[0], "-o", os.path.join(folder, "a.webp"))
    run("heif-enc", "-q", "90", "-o", os.path.join(folder, "b.heic"), sources[1])
    run("heif-enc", "-A", "-q", "90", "-o", os.path.join(folder, "c.avif"), sources[2])
    run("cjxl", "--quiet", "-d", "0", sources[3], os.path.join(folder, "d.jxl"))
    with open(os.path.join(folder, "b.heic"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "e.heic"), "wb") as f:
        f.write(whole[: len(whole) * 2 // 3])


def decoded(path):
    """8-bit RGB of a saved file, decoded by the format's own tool (outside
    the folder, which the program is looking at)."""
    if path.endswith(".jxl"):
        with tempfile.TemporaryDirectory() as temp:
            png = os.path.join(temp, "decoded.png")
            run("djxl", "--quiet", path, png)
            return imaging.raw_rgb(png)
    return imaging.raw_rgb(path)


def psnr(a, b):
    error = sum((x - y) * (x - y) for x, y in zip(a, b)) / len(a)
    return 99.0 if error == 0 else 10 * math.log10(255 * 255 / error)


def check_saved(folder, name, lossless):
    stem, extension = os.path.splitext(name)
    saved = os.path.join(folder, f"{stem}_adjusted{extension}")
    wait_for_file(saved, timeout=30)
    w, h, source = decoded(os.path.join(folder, name))
    sw, sh, result = decoded(saved)
    check((sw, sh) == (w, h), f"{saved}: {sw} x {sh}, expected {w} x {h}")
    ideal = imaging.adjusted(source, 20, 0, 0)
    if lossless:
        check(result == ideal, f"{saved}: pixels differ from the adjustment")
    else:
        quality = psnr(result, ideal)
        check(quality >= 35, f"{saved}: PSNR {quality:.1f} dB against the ideal adjustment")
    with open(saved, "rb") as f:
        head = f.read(16)
    signatures = {".webp": lambda b: b[:4] == b"RIFF" and b[8:12] == b"WEBP",
                  ".heic": lambda b: b[4:8] == b"ftyp" and b[8:12] in (b"heic", b"heix", b"mif1"),
                  ".avif": lambda b: b[4:8] == b"ftyp" and b[8:12] in (b"avif", b"mif1"),
                  ".jxl": lambda b: b[:2] == b"\xff\x0a" or b[4:8] == b"JXL "}
    check(signatures[extension](head), f"{saved} is not a {extension} file: {head!r}")


def scenario(s):
    folder = os.path.join(s.home, "Pictures", "phone")
    make_folder(folder)

    window = s.start_app(os.path.join(folder, "a.webp"))
    shown = wait_for_before_view(s, window)
    set_value_box(s, window, RED_VALUE_BOX, 20)

    for name, lossless in (("a.webp", True), ("b.heic", False), ("c.avif", False), ("d.jxl", True)):
        if name != "a.webp":
            s.run(["xdotool", "key", "Right"])
            shown = wait_for_before_view(s, window, previous=shown)
        s.screenshot("shown-" + name)
        s.run(["xdotool", "key", "s"])
        check_saved(folder, name, lossless)

    # The cut file: no picture, its reason shown, and the window still answers.
    s.run(["xdotool", "key", "Right"])
    s.wait_for(lambda: all(b == 255 for b in before_view_sample(s, window)) or None, 15,
               "the cut HEIC left a picture in the before view")
    s.screenshot("cut-heic")
    s.run(["xdotool", "key", "Left"])
    wait_for_before_view(s, window)
    check(not os.path.exists(os.path.join(folder, "e_adjusted.heic")), "a result was written for the cut file")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
