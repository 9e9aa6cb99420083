"""A camera JPEG (quality 95, stored sideways with Orientation 6, a thumbnail)
saved with s, first as it always was, then with File > Save JPEGs Without
Re-compression ticked: the file then keeps the source's size (within 1 %),
its metadata with the Orientation, and holds the shifted source within the
rounding of the DC step; without the setting s writes what ochrella-cli
writes without --lossless, with it what ochrella-cli --lossless writes."""
import os
import shutil
import subprocess

import harness
import imaging
import windows_helpers as w
from harness import check
from steps import set_value_box, wait_for_before_view, wait_for_file, RED_VALUE_BOX, GREEN_VALUE_BOX, BLUE_VALUE_BOX

RED, GREEN, BLUE = 10, -5, 3
FILE_MENU_X = 24


def make_camera_jpeg(folder):
    path = os.path.join(folder, "IMG_2041.jpg")
    thumbnail = os.path.join(folder, "thumbnail.jpg")
    subprocess.run(["convert", "-seed", "8", "-size", "300x200", "plasma:", "-resize", "900x600!",
                    "-attenuate", "0.3", "+noise", "Gaussian",
                    # Kept clear of both ends, so that the shift clips nothing: where it
                    # clips, the decoder's own limits make the two ways differ by design.
                    "+level", "20%,75%", "-quality", "95", path], check=True)
    subprocess.run(["convert", path, "-resize", "160x120", thumbnail], check=True)
    subprocess.run(["exiftool", "-q", "-q", "-overwrite_original", "-Orientation#=6", "-Make=Canon",
                    "-Model=Canon EOS R6", "-DateTimeOriginal=2025:06:01 07:30:00", "-XMP-dc:Title=Pier",
                    "-ThumbnailImage<=" + thumbnail, path], check=True)
    os.remove(thumbnail)
    return path


def tags(path):
    result = subprocess.run(["exiftool", "-a", "-G1", "-s", "-n", "-EXIF:all", "-XMP:all", path],
                            capture_output=True, text=True, check=True)
    return {" ".join(line.split(":", 1)[0].split()): line.split(":", 1)[1].strip() for line in result.stdout.splitlines()
            if ":" in line and "Thumbnail" not in line}


def save_with_s(s, window, path):
    if os.path.exists(path):
        os.remove(path)
    s.key(window, "s")
    wait_for_file(path)
    with open(path, "rb") as f:
        return f.read()


def cli_result(cli, source, workdir, lossless):
    out = os.path.join(workdir, "lossless" if lossless else "plain")
    os.makedirs(out, exist_ok=True)
    args = ["--red", str(RED), "--green", str(GREEN), "--blue", str(BLUE), "--output", out, source]
    result = subprocess.run([cli] + (["--lossless"] if lossless else []) + args, capture_output=True, text=True)
    check(result.returncode == 0, f"ochrella-cli failed: {result.stderr}")
    with open(os.path.join(out, "IMG_2041_adjusted.jpg"), "rb") as f:
        return f.read()


def scenario(s):
    cli = os.path.join(os.path.dirname(os.path.abspath(s.binary)), "ochrella-cli")
    photos = os.path.join(s.home, "camera")
    os.makedirs(photos)
    source = make_camera_jpeg(photos)
    saved = os.path.join(photos, "IMG_2041_adjusted.jpg")
    workdir = os.path.join(s.home, "cli")

    window = s.start_app(source)
    wait_for_before_view(s, window)
    for box, value in ((RED_VALUE_BOX, RED), (GREEN_VALUE_BOX, GREEN), (BLUE_VALUE_BOX, BLUE)):
        set_value_box(s, window, box, value)

    # Off (the default): s writes what it always wrote.
    check(save_with_s(s, window, saved) == cli_result(cli, source, workdir, lossless=False),
          "without the setting, s did not write what ochrella-cli writes")

    # File > Save JPEGs Without Re-compression, the third item.
    w.choose_menu_item(s, window, FILE_MENU_X, 2)
    result = save_with_s(s, window, saved)
    s.screenshot("saved-lossless")
    check(result == cli_result(cli, source, workdir, lossless=True),
          "with the setting, s did not write what ochrella-cli --lossless writes")

    thumbnail = subprocess.run(["exiftool", "-b", "-ThumbnailImage", source], capture_output=True, check=True).stdout
    expected_size = os.path.getsize(source) - len(thumbnail)
    check(abs(len(result) - expected_size) <= expected_size // 100,
          f"size {len(result)}, the source's without its thumbnail {expected_size}")

    kept, carried = tags(source), tags(saved)
    check(carried.get("[IFD0] Orientation") == "6", f"Orientation not kept: {carried.get('[IFD0] Orientation')}")
    # Left out by design: the thumbnail's own directory (IFD1); the XMP
    # toolkit's name is the writer's.
    missing = {k: v for k, v in kept.items()
               if carried.get(k) != v and not k.startswith("[IFD1]") and k != "[XMP-x] XMPToolkit"}
    check(not missing, f"metadata not carried: {missing}")

    # The pixels, decoded independently as stored (not turned upright): the
    # shifted source within the rounding of the DC step.
    _, _, stored = imaging.raw_rgb(source)
    _, _, got = imaging.raw_rgb(saved)
    want = imaging.adjusted(stored, RED, GREEN, BLUE)
    check(len(got) == len(want), "the saved picture has another size")
    diffs = [abs(a - b) for a, b in zip(got, want)]
    mean = sum(diffs) / len(diffs)
    check(mean <= 1.0 and max(diffs) <= 6, f"pixels off the shifted source: mean {mean:.2f}, max {max(diffs)}")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")
    with open(s.settings_file(), "rb") as f:
        check(b"saveJpegsWithoutRecompression\x001\x00" in f.read(), "the setting was not stored")
    shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    harness.main(scenario)
