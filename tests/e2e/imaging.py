"""Test images and pixel reading through ImageMagick, independent of the program's own code."""
import subprocess


def make_photo(path, width, height, seed):
    subprocess.run(["convert", "-seed", str(seed), "-size", f"{width}x{height}", "plasma:",
                    "-depth", "8", "-type", "TrueColor", path], check=True)


def raw_rgb(path):
    """(width, height, bytes) of an image file as 8-bit RGB, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
    return width, height, data


def adjusted(data, red, green, blue):
    """The adjustment computed straight from its definition: offset = percent / 100 * 255,
    sum truncated toward zero, limited to 0..255."""
    offsets = [(p / 100.0) * 255.0 for p in (red, green, blue)]
    out = bytearray(len(data))
    for i, value in enumerate(data):
        total = int(value + offsets[i % 3])  # int() truncates toward zero
        out[i] = 0 if total < 0 else 255 if total > 255 else total
    return bytes(out)
