"""Running ochrella-cli as a script would, without any display, and reading
the pictures it writes independently of the program's own code (ImageMagick,
libjpeg-turbo's djpeg and cjpeg, and the adjustment computed here)."""

import contextlib
import os
import socket
import subprocess


def environment():
    """The caller's environment without a display."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def sanitized(binary):
    """True for a build with AddressSanitizer (gcc's links its runtime, clang's
    exports it), which cannot start under an address-space limit."""
    symbols = subprocess.run(["nm", "-D", binary], capture_output=True, text=True).stdout
    return "__asan_" in symbols


def run(cli, args, env=None, **kwargs):
    return subprocess.run([cli] + list(args), capture_output=True, text=True,
                          env=env if env is not None else environment(), timeout=120, **kwargs)


def snapshot(folder):
    """Every file and folder below folder, with what identifies its content
    and its last write: a rerun that rewrote a file shows as a change."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(folder):
        for name in dirnames + filenames:
            path = os.path.join(dirpath, name)
            info = os.lstat(path)
            state[os.path.relpath(path, folder)] = (info.st_ino, info.st_size, info.st_mtime_ns)
    return state


# ---------------------------------------------------------------- pixels
def rgba(path):
    """(width, height, bytes) as 8-bit straight RGBA, decoded by ImageMagick."""
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True, check=True)
    width, height = (int(v) for v in size.stdout.split())
    data = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], capture_output=True, check=True).stdout
    return width, height, data


def offsets(red, green, blue):
    return [(p / 100.0) * 255.0 for p in (red, green, blue)]


def shift(value, offset):
    total = int(value + offset)   # truncates toward zero
    return 0 if total < 0 else 255 if total > 255 else total


def adjusted_rgba(data, red, green, blue):
    """What the adjustment makes of straight RGBA pixels: each colour shifted as
    stored, under clear pixels too, and the alpha kept."""
    shifts = offsets(red, green, blue)
    out = bytearray(data)
    for i in range(0, len(data), 4):
        for c in range(3):
            out[i + c] = shift(data[i + c], shifts[c])
    return bytes(out)


# The order in which a JPEG's quantisation table stores its 64 values.
ZIGZAG = [0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14,
          21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53,
          60, 61, 54, 47, 55, 62, 63]


def jpeg_coding(path):
    """A JPEG file's quantisation tables (number: 64 values in natural
    order) and its components' (table, horizontal, vertical) sampling, read
    from its DQT and SOF segments."""
    with open(path, "rb") as f:
        data = f.read()
    tables, components, at = {}, [], 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        body = data[at + 4:at + 2 + length]
        if marker == 0xDB:
            i = 0
            while i < len(body):
                wide, number = body[i] >> 4, body[i] & 15
                size = 2 if wide else 1
                values = [int.from_bytes(body[i + 1 + k * size:i + 1 + (k + 1) * size], "big") for k in range(64)]
                natural = [0] * 64
                for k, v in enumerate(values):
                    natural[ZIGZAG[k]] = v
                tables[number] = natural
                i += 1 + 64 * size
        elif marker in (0xC0, 0xC1, 0xC2):
            for c in range(body[5]):
                identifier, factors, table = body[6 + 3 * c:9 + 3 * c]
                components.append((table, factors >> 4, factors & 15))
        elif marker == 0xDA:
            break
        at += 2 + length
    return tables, components


def jpeg_as_written(source, red, green, blue, workdir):
    """The decoded pixels of the JPEG the program should write for a colour
    JPEG source: the source decoded by djpeg, shifted here, encoded by cjpeg
    with the settings the program's JPEG files use (the source's quantisation
    tables and sampling, integer DCT, optimised Huffman tables) and decoded
    again."""
    ppm = subprocess.run(["djpeg", "-pnm", source], capture_output=True, check=True).stdout
    magic, size, maximum, pixels = ppm.split(b"\n", 3)
    shifts = offsets(red, green, blue)
    shifted = bytes(shift(v, shifts[i % 3]) for i, v in enumerate(pixels))
    expected_ppm = os.path.join(workdir, "expected.ppm")
    with open(expected_ppm, "wb") as f:
        f.write(b"\n".join([magic, size, maximum, shifted]))
    tables, components = jpeg_coding(source)
    qtables = os.path.join(workdir, "expected.qtables")
    with open(qtables, "w") as f:
        for number in range(max(tables) + 1):
            f.write(" ".join(str(v) for v in tables.get(number, [1] * 64)) + "\n")
    encoded = subprocess.run(["cjpeg", "-qtables", qtables, "-qslots", ",".join(str(t) for t, _, _ in components),
                              "-sample", ",".join(f"{h}x{v}" for _, h, v in components),
                              "-dct", "int", "-optimize", expected_ppm],
                             capture_output=True, check=True).stdout
    os.remove(expected_ppm)
    os.remove(qtables)
    return subprocess.run(["djpeg", "-pnm"], input=encoded, capture_output=True, check=True).stdout


def jpeg_pixels(path):
    return subprocess.run(["djpeg", "-pnm", path], capture_output=True, check=True).stdout


# ---------------------------------------------------------------- displays
@contextlib.contextmanager
def fake_x_display():
    """A display number that nothing serves but a listening socket here, in
    the file system and in the abstract namespace (where Xlib looks first).
    Yields (display, connections), where connections() counts the clients that
    connected so far."""
    listeners = []
    path = None
    for number in range(300, 400):
        path = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(path) or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        abstract = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            abstract.bind("\0" + path)
        except OSError:
            abstract.close()
            continue
        os.makedirs("/tmp/.X11-unix", exist_ok=True)
        named = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        named.bind(path)
        listeners = [abstract, named]
        break
    if not listeners:
        raise RuntimeError("no free display number for a fake X server")
    for s in listeners:
        s.listen(16)
        s.setblocking(False)
    accepted = []

    def connections():
        for s in listeners:
            while True:
                try:
                    connection, _ = s.accept()
                except BlockingIOError:
                    break
                accepted.append(connection)
        return len(accepted)

    try:
        yield f":{number}", connections
    finally:
        for s in listeners + accepted:
            s.close()
        os.unlink(path)

