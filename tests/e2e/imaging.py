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


def encode_srgb(linear):
    """sRGB's curve, to the nearest 8-bit value."""
    linear = min(max(linear, 0.0), 1.0)
    e = 12.92 * linear if linear <= 0.0031308 else 1.055 * linear ** (1 / 2.4) - 0.055
    return round(e * 255)


# A scene as shares of its size: a grey card (18 % in linear light), a
# white sheet (85 %) and four muted patches around them.
SCENE_CARD = (0.1, 0.25, 0.3, 0.375)     # x, y, w, h
SCENE_WHITE = (0.55, 0.25, 0.3, 0.375)
SCENE_PATCHES = ((0.3, 0.15, 0.12), (0.12, 0.25, 0.15), (0.12, 0.15, 0.3), (0.25, 0.25, 0.15))


def box_of(share, width, height):
    """A share of a picture in its pixels: x, y, w, h."""
    x, y = round(share[0] * width), round(share[1] * height)
    return x, y, round((share[0] + share[2]) * width) - x, round((share[1] + share[3]) * height) - y


def write_cast_scene(path, width, height, gains):
    """The scene under a light that multiplies linear red, green and blue by
    gains, the exposure lowered so that the sheet clips in no channel; a
    JPEG as YCbCr at quality 95, or any format ImageMagick writes."""
    exposure = 0.95 / (0.85 * max(gains))
    card, white = box_of(SCENE_CARD, width, height), box_of(SCENE_WHITE, width, height)
    inside = lambda b, x, y: b[0] <= x < b[0] + b[2] and b[1] <= y < b[1] + b[3]
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            scene = ((0.18,) * 3 if inside(card, x, y) else (0.85,) * 3 if inside(white, x, y)
                     else SCENE_PATCHES[x * 4 // width])
            pixels += bytes(encode_srgb(scene[c] * gains[c] * exposure) for c in range(3))
    write_rgb(path, width, height, pixels)


def write_rgb(path, width, height, pixels):
    """8-bit RGB bytes written by ImageMagick (a JPEG as YCbCr at quality 95)."""
    jpeg = ["-type", "TrueColor", "-quality", "95"] if path.lower().endswith((".jpg", ".jpeg")) else []
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:-"] + jpeg + [path],
                   input=bytes(pixels), check=True)


def box_means(path, box, inset):
    """The red, green and blue means of a box (left, top, right, bottom) of
    a picture, inset pixels in from its edges."""
    width, _, data = raw_rgb(path)
    sums, n = [0, 0, 0], 0
    for y in range(box[1] + inset, box[3] - inset):
        for x in range(box[0] + inset, box[2] - inset):
            for c in range(3):
                sums[c] += data[(y * width + x) * 3 + c]
            n += 1
    return [v / n for v in sums]


def cast_of(path, share):
    """The largest difference between the channel means of a share of the
    picture (a pixel in from its edges), in 8-bit levels."""
    width, height, _ = raw_rgb(path)
    x0, y0, w, h = box_of(share, width, height)
    means = box_means(path, (x0, y0, x0 + w, y0 + h), 1)
    return max(means) - min(means)
