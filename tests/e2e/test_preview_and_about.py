"""The About box from the Help menu: its size, Escape, reopening, the close
button. Then an image opened with the file dialog, the preview window from the
x key, and the x key inside the preview closing it again."""
import os
import shutil
import subprocess
import tempfile
import time

import harness
from harness import check
import windows_helpers as w
from steps import set_value_box, wait_for_before_view, RED_VALUE_BOX

HELP_MENU_X = 188          # the middle of "Help", the fourth title of the menu bar
ABOUT_TITLE = "^About Ochrella$"


def open_about(s, window):
    w.choose_menu_item(s, window, HELP_MENU_X, 0)
    return s.find_window(ABOUT_TITLE, timeout=10)


PHOTO_COLOUR = (100, 120, 140)
RED = 20   # the red slider's value while the preview is open: +51 on red


def make_photo(folder):
    """A 900 x 600 picture of one colour, as a PNG: every pixel of the
    preview can be compared with the adjusted colour."""
    path = os.path.join(folder, "plain.png")
    subprocess.run(["convert", "-size", "900x600", "xc:rgb(%d,%d,%d)" % PHOTO_COLOUR, path], check=True)
    return path


def scenario(s):
    window = s.start_app()

    # --- About: opened from the Help menu, 688 x 450, the picture and texts on dark blue.
    about = open_about(s, window)
    g = w.wait_for_size(s, about, 688, 450)
    left, right, top, bottom = s.frame_extents(about)

    # The background right of the picture, and the picture itself (warm, not dark blue).
    def painted():
        shot = w.window_screenshot(s, about, "about")
        r, gr, b = w.colour_at(shot, left + 220, top + 200)
        return w.colour_at(shot, left + 680, top + 440) == (0, 0, 0x23) and r > 80 and r > b
    s.wait_for(painted, 10, "the About box does not show its picture on dark blue")

    # Centred over the main window's content (the window manager may shift it by its frame).
    main = s.geometry(window)
    main_centre = (main["x"] + main["w"] // 2, main["y"] + w.MENU_BAR_HEIGHT + (main["h"] - w.MENU_BAR_HEIGHT) // 2)
    about_centre = (g["x"] + g["w"] // 2, g["y"] + g["h"] // 2)
    check(abs(about_centre[0] - main_centre[0]) <= left + 2 and abs(about_centre[1] - main_centre[1]) <= top + 2,
          f"About box not centred over the main content: {about_centre} vs {main_centre}")

    # Escape dismisses it; the program lives on and opens a new one.
    s.focus(about)
    s.key(about, "Escape")
    s.window_gone(ABOUT_TITLE)
    about = open_about(s, window)
    w.wait_for_size(s, about, 688, 450)

    # While it is open the main window takes no input: a click on its menu bar
    # opens no menu and brings the same box back to the front, with the focus.
    main = s.geometry(window)
    s.click(main["x"] + HELP_MENU_X, main["y"] + w.MENU_BAR_HEIGHT // 2)
    s.wait_for(lambda: s.run(["xdotool", "getactivewindow"]).strip() == about, 5,
               "the About box did not come back to the front")
    boxes = s.run(["xdotool", "search", "--onlyvisible", "--name", ABOUT_TITLE]).split()
    check(len(boxes) == 1, f"{len(boxes)} About boxes")

    # The close button closes it.
    s.click_close_button(about)
    s.window_gone(ABOUT_TITLE)
    check(s.app.poll() is None, "the program ended")

    # --- Preview: an image opened with the dialog, then x.
    pictures = tempfile.mkdtemp(prefix="ochrella-e2e-pictures-")
    try:
        photo = make_photo(pictures)
        w.open_with_zenity(s, window, photo)
        wait_for_before_view(s, window)
        set_value_box(s, window, RED_VALUE_BOX, RED)

        s.focus(window)
        s.key(window, "x")
        preview = s.find_window(w.PREVIEW_TITLE, timeout=10)
        # 900 x 600 on the 1440 x 900 screen: the window is the image's size.
        pg = w.wait_for_size(s, preview, 900, 600)
        # Below the framework's own title bar the image fills the window, adjusted.
        expected = (PHOTO_COLOUR[0] + 51, PHOTO_COLOUR[1], PHOTO_COLOUR[2])

        def shows_adjusted():
            shot = w.window_screenshot(s, preview, "preview")
            return all(all(abs(a - e) <= 1 for a, e in zip(w.colour_at(shot, x, y), expected))
                       for x, y in ((100, 100), (450, 330), (600, 400)))
        s.wait_for(shows_adjusted, 10, f"the preview does not show the adjusted colour {expected}")

        pg = s.settled_geometry(preview)
        check((pg["x"], pg["y"]) in w.first_preview_places(900, 600), f"preview at {pg['x']}, {pg['y']}")

        # x inside the preview closes it; its placement is stored as it was.
        s.focus(preview)
        s.key(preview, "x")
        s.window_gone(w.PREVIEW_TITLE)
        check(s.app.poll() is None, "the program ended")

        # Quit normally: the placement was stored when the preview closed.
        s.click_close_button(window)
        check(s.wait_exit(10) == 0, "the program did not end cleanly")
        stored = w.stored_text(s.settings_file(), "PreviewWindowPos")
        check(stored == f"{pg['x']} {pg['y']} {pg['w']} {pg['h']}",
              f"the preview was at {pg}, the stored placement is {stored!r}")
    finally:
        shutil.rmtree(pictures, ignore_errors=True)


if __name__ == "__main__":
    harness.main(scenario)
