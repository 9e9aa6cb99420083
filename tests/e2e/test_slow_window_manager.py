"""The preview under a window manager that takes its time: openbox here pauses
each time it lets go of the display while taking a window on, as it does now
and then on a busy machine. The preview still opens at its place (not in the
corner where openbox makes a window's frame before it moves it), the place
stored when it closes is the one it had, and opened again it comes back there."""
import os

import harness
import imaging
from harness import check
import windows_helpers as w
from steps import wait_for_before_view


def open_and_close_preview(s, window):
    """x in the main window, then x in the preview; where the preview was."""
    s.focus(window)
    s.key(window, "x")
    preview = s.find_window(w.PREVIEW_TITLE, timeout=10)
    w.wait_for_size(s, preview, 900, 600)
    placed = s.settled_geometry(preview)
    s.key(preview, "x")
    s.window_gone(w.PREVIEW_TITLE)
    return placed


def scenario(s):
    photo = os.path.join(s.home, "photo.png")
    imaging.make_photo(photo, 900, 600, 11)   # 900 x 600: the preview is the image's size

    window = s.start_app()
    w.open_with_zenity(s, window, photo)
    wait_for_before_view(s, window)

    first = open_and_close_preview(s, window)
    check((first["x"], first["y"]) in w.first_preview_places(900, 600), f"preview at {first['x']}, {first['y']}")
    again = open_and_close_preview(s, window)
    check(again == first, f"opened again, the preview is at {again}; it was at {first}")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")
    stored = w.stored_text(s.settings_file(), "PreviewWindowPos")
    check(stored == f"{again['x']} {again['y']} {again['w']} {again['h']}",
          f"the preview was at {again}, the stored placement is {stored!r}")


if __name__ == "__main__":
    harness.main(scenario, slow_window_manager=True)
