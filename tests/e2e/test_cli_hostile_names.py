"""ochrella-cli against file names made to break its output, with no display.
A Linux name may hold any byte but '/' and NUL: BEL, ESC and a colour or
screen-clearing sequence, a carriage return or a newline that would forge a
log line, DEL, a C1 control (CSI as UTF-8), a backslash, bytes that are not
UTF-8. For each name of the table, through the real binary:
- every line of standard output and error is one line, with no control
  character (nothing in it drives a terminal), and the name shows escaped as
  bash's $'...' reads it (\\n, \\r, \\t, \\xNN, \\\\), printable UTF-8 as it is:
  reading the escapes back gives the very bytes;
- each --json line is valid JSON, and its "source" is the name as the
  window shows it (the bytes that are not UTF-8 as \\xNN, control
  characters as themselves)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile

import cli_helpers as cli
from harness import check

# (the name's bytes, as ochrella-cli shows it on standard output and error)
NAMES = [
    (b"bell\a.jpg", "bell\\x07.jpg"),
    (b"esc\x1b[31mred\x1b[2J.jpg", "esc\\x1B[31mred\\x1B[2J.jpg"),
    (b"cr\rforged: saved.jpg", "cr\\rforged: saved.jpg"),
    (b"newline\n1 written, 0 failed.jpg", "newline\\n1 written, 0 failed.jpg"),
    (b"tab\t.jpg", "tab\\t.jpg"),
    (b"del\x7f.jpg", "del\\x7F.jpg"),
    (b"c1-csi\xc2\x9b2J.jpg", "c1-csi\\xC2\\x9B2J.jpg"),
    (b"back\\slash.jpg", "back\\\\slash.jpg"),
    (b"literal\\x41.jpg", "literal\\\\x41.jpg"),
    (b"latin1-caf\xe9.jpg", "latin1-caf\\xE9.jpg"),
    ("utf8 café 写真 ✓.jpg".encode(), "utf8 café 写真 ✓.jpg"),
]

SIMPLE = {"n": b"\n", "r": b"\r", "t": b"\t", "\\": b"\\"}


def unescape(shown):
    """The bytes a name shown with $'...'-style escapes stands for."""
    out = bytearray()
    i = 0
    while i < len(shown):
        if shown[i] != "\\":
            out += shown[i].encode()
            i += 1
        elif shown[i + 1] == "x":
            out.append(int(shown[i + 2:i + 4], 16))
            i += 4
        else:
            out += SIMPLE[shown[i + 1]]
            i += 2
    return bytes(out)


def as_window_shows(name):
    """Valid UTF-8 as it is, every other byte as \\xNN."""
    text, i = "", 0
    while i < len(name):
        for n in (4, 3, 2, 1):
            try:
                text += name[i:i + n].decode("utf-8")
                i += n
                break
            except UnicodeDecodeError:
                continue
        else:
            text += "\\x%02X" % name[i]
            i += 1
    return text


def has_control(line):
    return any(ord(c) < 0x20 or 0x7f <= ord(c) <= 0x9f for c in line)


def run_bytes(binary, args):
    """ochrella-cli's (status, stdout lines, stderr lines), each line without its newline."""
    done = subprocess.run([binary] + args, capture_output=True, env=cli.environment(), timeout=120)
    out = done.stdout.decode("utf-8").split("\n")
    err = done.stderr.decode("utf-8").split("\n")
    check(out[-1] == "" and err[-1] == "", f"output not ended by a newline: {done.stdout!r} {done.stderr!r}")
    return done.returncode, out[:-1], err[:-1]


def lines_are_safe(what, lines):
    for line in lines:
        check(not has_control(line), f"{what}: a control character reaches the terminal: {line!r}")


def names_on_the_terminal(binary, root):
    folder = os.path.join(root, "names")
    os.makedirs(folder)
    for name, shown in NAMES:
        path = os.path.join(os.fsencode(folder), name)
        with open(path, "wb") as f:
            f.write(b"not a picture")
        where = f"{folder}/{shown}"

        status, out, err = run_bytes(binary, [path])
        check(status == 1, f"{shown}: status {status}")
        lines_are_safe(shown, out + err)
        check(err == [f"{where}: not a PNG, JPEG, GIF, TIFF, WebP, HEIF, AVIF or JPEG XL image"],
              f"{shown}: standard error {err!r}")
        check(out == ["0 written, 0 skipped (result exists already), 1 failed"], f"{shown}: {out!r}")
        check(unescape(err[0].rsplit(": not a PNG", 1)[0]) == os.fsencode(folder) + b"/" + name,
              f"{shown}: the shown name does not give back its bytes")

        status, out, err = run_bytes(binary, ["--dry-run", path])
        check(status == 0 and err == [], f"{shown}: dry run: {status} {err!r}")
        lines_are_safe(shown, out)
        result = shown.replace(".jpg", "_adjusted.jpg")
        check(out[0] == f"write {where} -> {folder}/{result}", f"{shown}: dry run: {out!r}")

        status, out, err = run_bytes(binary, ["--output", path, path])
        check(status == 2, f"{shown}: --output a file: status {status}")
        lines_are_safe(shown, err)
        check(err[0] == f"ochrella-cli: --output {where} is not a folder", f"{shown}: usage error {err!r}")
        os.remove(path)


def names_in_json(binary, root):
    folder = os.path.join(root, "json")
    os.makedirs(folder)
    for name, _ in NAMES:
        with open(os.path.join(os.fsencode(folder), name), "wb") as f:
            f.write(b"not a picture")

    status, out, err = run_bytes(binary, ["--json", folder])
    check(status == 1, f"json: status {status}")
    objects = []
    for line in out:
        try:
            objects.append(json.loads(line))
        except ValueError as e:
            check(False, f"json: not a JSON line ({e}): {line!r}")
    photos = sorted(o["source"] for o in objects if "source" in o)
    expected = sorted(f"{folder}/{as_window_shows(name)}" for name, _ in NAMES)
    check(photos == expected, f"json: sources {photos!r}, expected {expected!r}")
    check(objects[-1].get("failed") == len(NAMES), f"json: summary {objects[-1]!r}")


def main(binary):
    root = os.path.realpath(tempfile.mkdtemp(prefix="ochrella-cli-names-"))
    try:
        names_on_the_terminal(binary, root)
        names_in_json(binary, root)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main(sys.argv[1])
