"""A camera photo whose XMP packet is damaged but whose EXIF is intact, in a
folder of good photos: Adjust All in Folder carries the EXIF into its result,
lists the photo and counts it in its summary; ochrella-cli says so on the
photo's line and in its summary; saved without re-compression, the damaged
XMP is kept as it was and named. A PNG with 70 KB of EXIF saved as a JPEG
with Save As keeps the tags that fit, and the message (in the screenshot)
names those left out. Nothing is dropped without a word."""
import os
import struct
import subprocess
import time
import zlib

import harness
import imaging
from harness import check
from steps import wait_for_before_view, wait_for_file

TITLE = "Adjust All in Folder"


def with_segment(jpeg, marker, payload):
    """The JPEG with one more segment right after its start marker."""
    return jpeg[:2] + bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload + jpeg[2:]


def exif_with_make(make):
    """A little-endian TIFF block with IFD0 holding Make only."""
    text = make.encode() + b"\0"
    ifd = struct.pack("<H", 1) + struct.pack("<HHII", 0x010F, 2, len(text), 8 + 2 + 12 + 4) + struct.pack("<I", 0)
    return b"Exif\0\0" + b"II*\0" + struct.pack("<I", 8) + ifd + text


def make_folder(folder):
    os.makedirs(folder)
    for name, seed in (("a.jpg", 1), ("b.jpg", 2), ("c.jpg", 3)):
        path = os.path.join(folder, name)
        subprocess.run(["convert", "-seed", str(seed), "-size", "160x120", "plasma:", "-quality", "90", path], check=True)
    damaged = os.path.join(folder, "b.jpg")
    with open(damaged, "rb") as f:
        jpeg = f.read()
    jpeg = with_segment(jpeg, 0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF")
    jpeg = with_segment(jpeg, 0xE1, exif_with_make("Ochrella Test Camera"))
    with open(damaged, "wb") as f:
        f.write(jpeg)


def png_with_large_exif(path, make, texts=14, size=5000):
    """A PNG whose eXIf chunk holds Make and texts ASCII tags of size bytes each."""
    subprocess.run(["convert", "-seed", "7", "-size", "160x120", "plasma:", path], check=True)
    make_bytes = make.encode() + b"\0"
    count = 1 + texts
    data_start = 8 + 2 + 12 * count + 4
    ifd = struct.pack("<H", count) + struct.pack("<HHII", 0x010F, 2, len(make_bytes), data_start)
    for i in range(texts):
        ifd += struct.pack("<HHII", 0xC100 + i, 2, size, data_start + len(make_bytes) + i * size)
    ifd += struct.pack("<I", 0)
    tiff = b"II*\0" + struct.pack("<I", 8) + ifd + make_bytes
    for i in range(texts):
        tiff += bytes([ord("a") + i]) * (size - 1) + b"\0"
    with open(path, "rb") as f:
        png = f.read()
    chunk = struct.pack(">I", len(tiff)) + b"eXIf" + tiff + struct.pack(">I", zlib.crc32(b"eXIf" + tiff))
    with open(path, "wb") as f:
        f.write(png[:33] + chunk + png[33:])   # after the signature and IHDR


def exif_make(path):
    return subprocess.run(["identify", "-format", "%[EXIF:Make]", path], capture_output=True, text=True).stdout.strip()


def scenario(s):
    window_folder = os.path.join(s.home, "window")
    make_folder(window_folder)
    check(exif_make(os.path.join(window_folder, "b.jpg")) == "Ochrella Test Camera", "the fixture has no EXIF Make")

    window = s.start_app(os.path.join(window_folder, "a.jpg"))
    wait_for_before_view(s, window)
    s.key(window, "ctrl+shift+a")
    s.key(s.find_window(f"^{TITLE}$"), "Return")   # Start
    done = s.find_window(f"^{TITLE}: done$", timeout=30)
    s.screenshot("summary")
    check(exif_make(os.path.join(window_folder, "b_adjusted.jpg")) == "Ochrella Test Camera",
          "the window's batch dropped the intact EXIF")
    s.key(done, "Escape")

    # Save As to a JPEG from a PNG whose EXIF is too large for one.
    large = os.path.join(window_folder, "large.png")
    png_with_large_exif(large, "Ochrella Test Camera")
    s.stop_app()
    window = s.start_app(large)
    wait_for_before_view(s, window)
    s.key(window, "ctrl+s")
    dialog = s.find_window("Save adjusted image", timeout=20)
    s.focus(dialog)
    s.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
    s.run(["xdotool", "type", "--delay", "20", "as.jpg"])
    time.sleep(0.3)
    s.run(["xdotool", "key", "Return"])
    s.window_gone("Save adjusted image", timeout=10)
    saved = os.path.join(window_folder, "as.jpg")
    wait_for_file(saved)
    time.sleep(0.3)
    s.screenshot("too-large-exif-message")
    check(exif_make(saved) == "Ochrella Test Camera", "the tags that fit were not carried into the JPEG")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")

    cli_folder = os.path.join(s.home, "cli")
    make_folder(cli_folder)
    cli = os.path.join(os.path.dirname(s.binary), "ochrella-cli")
    run = subprocess.run([cli, "--red", "10", cli_folder], capture_output=True, text=True)
    check(run.returncode == 0, f"ochrella-cli ended with {run.returncode}: {run.stderr}")
    check("b.jpg: saved without part of its metadata: the XMP is damaged" in run.stderr,
          f"no notice line for b.jpg: {run.stderr!r}")
    check("1 written without part of their metadata" in run.stdout, f"the summary does not count it: {run.stdout!r}")
    check(exif_make(os.path.join(cli_folder, "b_adjusted.jpg")) == "Ochrella Test Camera", "ochrella-cli dropped the intact EXIF")

    # Without re-compression the damaged XMP is kept as it was, and named.
    lossless_folder = os.path.join(s.home, "lossless")
    make_folder(lossless_folder)
    run = subprocess.run([cli, "--red", "3", "--lossless", lossless_folder], capture_output=True, text=True)
    check(run.returncode == 0, f"ochrella-cli --lossless ended with {run.returncode}: {run.stderr}")
    check("b.jpg: the XMP is damaged and kept as it was" in run.stderr, f"no notice line for b.jpg: {run.stderr!r}")
    with open(os.path.join(lossless_folder, "b_adjusted.jpg"), "rb") as f:
        saved = f.read()
    check(b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta><rdf:RDF" in saved, "the damaged XMP was not kept as it was")
    check(exif_make(os.path.join(lossless_folder, "b_adjusted.jpg")) == "Ochrella Test Camera",
          "ochrella-cli --lossless dropped the intact EXIF")


if __name__ == "__main__":
    harness.main(scenario)
