#!/usr/bin/env python3
"""Makes docs/screenshots/editing.png, the README's picture of the window:
Ochrella on a private Xvfb display (the end-to-end scenarios' harness) with
a real photograph open and its warm cast taken down.

    scripts/make-readme-screenshot.py build/Ochrella

The photograph is "seeding" by Clemens Engelhardt (2018, CC0-1.0), from
Debian's lomiri-wallpapers-16.04 package
(/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg; the package's
copyright file gives the licence). The file line shows where the photo
lies, so it is copied for the picture to a folder as a user would have it,
/home/ann/Pictures/Meadow, which is removed again afterwards (the script
refuses to run when that folder exists)."""

import os
import shutil
import sys
import time

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))

import harness  # noqa: E402
from steps import VALUE_BOXES, set_value_box, wait_for_before_view  # noqa: E402

PHOTO = "/usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg"
FOLDER = "/home/ann/Pictures/Meadow"
VALUES = {"red": -6, "green": 0, "blue": 5}
OUTPUT = os.path.join(SOURCE_DIR, "docs", "screenshots", "editing.png")


def box(name):
    x, y, w, h = VALUE_BOXES[name]
    return x + w // 2, y + h // 2


def take(s):
    photo = os.path.join(FOLDER, "dandelions.jpg")
    window = s.start_app(photo)
    s.settled_geometry(window)
    wait_for_before_view(s, window, timeout=60)
    for name, value in VALUES.items():
        set_value_box(s, window, box(name), value)
    time.sleep(2)   # the after view is redrawn at full quality once the sliders rest

    g = s.geometry(window)
    left, right, top, bottom = s.frame_extents(window)
    crop = f"{g['w'] + left + right}x{g['h'] + top + bottom}+{g['x'] - left}+{g['y'] - top}"
    s.run(["import", "-window", "root", "-crop", crop, "+repage", "-strip", OUTPUT], check_rc=True)
    print("wrote", OUTPUT)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if not os.path.isfile(PHOTO):
        sys.exit(f"{PHOTO} is missing: apt-get install lomiri-wallpapers-16.04")
    if os.path.exists(FOLDER):
        sys.exit(f"{FOLDER} exists already: not touching it")
    made = [p for p in ("/home/ann", "/home/ann/Pictures", FOLDER) if not os.path.exists(p)]
    os.makedirs(FOLDER)
    try:
        shutil.copy(PHOTO, os.path.join(FOLDER, "dandelions.jpg"))
        with harness.Session(sys.argv[1], "readme-screenshot") as s:
            take(s)
    finally:
        shutil.rmtree(made[0] if made else FOLDER, ignore_errors=True)


if __name__ == "__main__":
    main()
