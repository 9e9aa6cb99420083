"""Checks of the desktop installation.

  check_install.py validate ENTRY.desktop   desktop-file-validate finds nothing to remark
  check_install.py install BUILD_DIR APP_ID cmake --install BUILD_DIR into a fresh prefix
                                            puts the programs, the desktop entry, the icons,
                                            the metainfo, the manual page and the bash
                                            completion where a desktop and a shell look"""

import os
import shutil
import subprocess
import sys
import tempfile


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def validate(entry):
    result = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True)
    if result.returncode != 0 or result.stdout.strip() or result.stderr.strip():
        fail(f"desktop-file-validate {entry}: status {result.returncode}\n{result.stdout}{result.stderr}")


def entry_fields(path):
    fields = {}
    with open(path) as f:
        for line in f:
            if "=" in line and not line.startswith("#"):
                key, value = line.rstrip("\n").split("=", 1)
                fields[key] = value
    return fields


def install(build_dir, app_id):
    prefix = tempfile.mkdtemp(prefix="ochrella-install-")
    try:
        result = subprocess.run(["cmake", "--install", build_dir, "--prefix", prefix], capture_output=True, text=True)
        if result.returncode != 0:
            fail(f"cmake --install: {result.stdout}{result.stderr}")

        for program in ("bin/Ochrella", "bin/ochrella-cli"):
            path = os.path.join(prefix, program)
            if not (os.path.isfile(path) and os.access(path, os.X_OK)):
                fail(f"{program} is not installed as a program")

        entry = os.path.join(prefix, f"share/applications/{app_id}.desktop")
        if not os.path.isfile(entry):
            fail("no desktop entry in share/applications")
        validate(entry)
        fields = entry_fields(entry)
        expected = {"Name": "Ochrella", "Exec": "Ochrella %f", "Icon": app_id,
                    "MimeType": "image/png;image/jpeg;image/gif;image/tiff;image/webp;image/heic;image/heif;image/avif;image/jxl;", "Categories": "Graphics;Photography;"}
        wrong = {k: fields.get(k) for k, v in expected.items() if fields.get(k) != v}
        if wrong:
            fail(f"desktop entry: {wrong}")

        for size in (48, 128, 256):
            icon = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/{app_id}.png")
            if not os.path.isfile(icon):
                fail(f"no {size} px icon")
            measured = subprocess.run(["identify", "-format", "%w %h %m", icon], capture_output=True, text=True).stdout
            if measured != f"{size} {size} PNG":
                fail(f"{size} px icon is {measured}")

        for path in (f"share/metainfo/{app_id}.metainfo.xml", "share/bash-completion/completions/ochrella-cli",
                     "share/doc/ochrella/copyright", "share/doc/ochrella/changelog.gz"):
            if not os.path.isfile(os.path.join(prefix, path)):
                fail(f"no {path}")

        manual = os.path.join(prefix, "share/man/man1/ochrella-cli.1.gz")
        if not os.path.isfile(manual):
            fail("no manual page in share/man/man1")
        rendered = subprocess.run(f"zcat '{manual}' | groff -man -ww -z", shell=True, capture_output=True, text=True)
        if rendered.returncode != 0 or rendered.stderr:
            fail(f"the manual page does not render cleanly: {rendered.stderr}")

        # The installed tool runs from there.
        version = subprocess.run([os.path.join(prefix, "bin/ochrella-cli"), "--version"], capture_output=True, text=True)
        if version.returncode != 0 or not version.stdout.startswith("ochrella-cli "):
            fail(f"installed ochrella-cli --version: {version.returncode} {version.stdout!r}")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    {"validate": validate, "install": install}[sys.argv[1]](*sys.argv[2:])
    print("ok")
