"""Helpers for scenarios about the secondary windows: the menu inside the main
window, opening a file with the zenity dialog, window geometry including the
window manager's frame, and screenshots cut to one window."""
import os
import time

import harness

MENU_BAR_HEIGHT = 24
PREVIEW_TITLE = "^Preview$"
SCREEN = (1440, 900)


def choose_menu_item(s, window, menu_x, item_index, item_height=22):
    """Clicks the menu title menu_x pixels from the main window's left edge,
    then clicks its item_index-th item (0 = first) in the menu that drops down."""
    g = s.geometry(window)
    s.focus(window)
    s.click(g["x"] + menu_x, g["y"] + MENU_BAR_HEIGHT // 2)
    time.sleep(0.6)
    s.click(g["x"] + menu_x + 30, g["y"] + MENU_BAR_HEIGHT + 13 + item_index * item_height)


def open_with_zenity(s, window, path):
    """Ctrl+O in the main window, then the full path typed into zenity's location field."""
    import steps
    steps.open_with_dialog(s, window, path, use_zenity=True)


def outer_geometry(s, window):
    """The window with the frame the window manager draws around it."""
    g = s.geometry(window)
    left, right, top, bottom = s.frame_extents(window)
    return {"x": g["x"] - left, "y": g["y"] - top, "w": g["w"] + left + right, "h": g["h"] + top + bottom}


def window_screenshot(s, window, label):
    """A screenshot of the screen cut to the window and its frame."""
    o = outer_geometry(s, window)
    path = os.path.join(s.artifacts, f"{s.name}-{label}.png")
    s.run(["import", "-window", "root", "-crop", f"{o['w']}x{o['h']}+{o['x']}+{o['y']}", "+repage", path],
          check_rc=True)
    return path


def colour_at(path, x, y):
    """The (r, g, b) of one pixel of an image file, read with ImageMagick."""
    import subprocess
    out = subprocess.run(["convert", path, "-crop", f"1x1+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return tuple(out[:3])


def wait_for_size(s, window, width, height, timeout=5):
    """Waits until the window's client area has the given size; returns its geometry."""
    def right_size():
        g = s.geometry(window)
        return g if (g["w"], g["h"]) == (width, height) else None
    try:
        return s.wait_for(right_size, timeout, "")
    except harness.Failure:
        g = s.geometry(window)
        raise harness.Failure(f"window is {g['w']} x {g['h']}, expected {width} x {height}")


def first_preview_places(width, height):
    """Where a preview of width x height opens when no place is stored: its
    top-left corner at the centre of the screen when it fits from there with
    its frame (expected as 30 px on top, 4 px on the other sides), else moved
    in until it does."""
    centre = (SCREEN[0] // 2, SCREEN[1] // 2)
    return [(min(centre[0], SCREEN[0] - 4 - width), min(centre[1], SCREEN[1] - 4 - height))]


def stored_text(settings_file, key):
    """A value of the settings file (a count, then NUL-terminated key and value texts)."""
    with open(settings_file, "rb") as f:
        data = f.read()
    start = data.find(key.encode() + b"\0")
    harness.check(start >= 0, f"{key} was not stored")
    start += len(key) + 1
    return data[start:data.index(b"\0", start)].decode()
