"""Helpers for scenarios about the secondary windows: the menu inside the main
window, opening a file with the zenity dialog, window geometry including the
window manager's frame, and screenshots cut to one window."""
import os
import time

import harness

MENU_BAR_HEIGHT = 24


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
