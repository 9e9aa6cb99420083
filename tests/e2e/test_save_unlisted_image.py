"""A GIF dropped into a folder of PNGs is shown but not listed; s then tries
to save the GIF itself (which cannot be written) and never touches the
listed photos' results: an existing a_adjusted.png keeps its bytes."""

import os
import shutil
import subprocess
import tempfile

import harness
from harness import check
import dnd_helpers as dnd
import imaging
from test_drag_and_drop import App, AFTER_VIEW, BEFORE_VIEW


def scenario(s):
    photos = tempfile.mkdtemp(prefix="ochrella-e2e-unlisted-")
    screen = None
    try:
        for name, seed in (("a.png", 1), ("b.png", 2)):
            imaging.make_photo(os.path.join(photos, name), 120, 80, seed)
        existing = os.path.join(photos, "a_adjusted.png")
        imaging.make_photo(existing, 60, 40, 3)
        with open(existing, "rb") as f:
            existing_bytes = f.read()
        gif = os.path.join(photos, "x.gif")
        subprocess.run(["convert", "-size", "120x80", "gradient:red-blue", gif], check=True)

        screen = dnd.Screen(s)
        app = App(s, screen)
        dnd.drop_from_quitting_source(s, "ochrella-gif-source", gif, app.view_centre(BEFORE_VIEW))

        # The GIF is shown: red at the top of the before view.
        x, y = app.view_centre(BEFORE_VIEW)
        top = app.y + app.rect(BEFORE_VIEW)[1] + 8   # near the view's top, above its hint
        check(dnd.wait_until(lambda: dnd.close_to(screen.grab(x, top, 1, 1).pixel(0, 0), (250, 0, 0), 30), 8, 0.1),
              "the before view does not show the GIF")
        check(dnd.wait_until(lambda: s.run(["xdotool", "getactivewindow"]).strip() == app.window, 10, 0.05),
              "the main window did not become active")

        dnd.xdotool(s, "key", "s")
        # The failure message shows over the after view; then nothing was written.
        after_centre = app.view_centre(AFTER_VIEW)
        check(dnd.wait_until(lambda: screen.grab(*after_centre, 1, 1).pixel(0, 0) != (255, 255, 255), 5, 0.05),
              "no message appeared after s")
        s.screenshot("after-s")
        with open(existing, "rb") as f:
            check(f.read() == existing_bytes, "a_adjusted.png was changed")
        check(sorted(os.listdir(photos)) == ["a.png", "a_adjusted.png", "b.png", "x.gif"],
              f"the folder now holds {sorted(os.listdir(photos))}")

        s.click_close_button(app.window)
        check(s.wait_exit(10) == 0, "the program did not end cleanly")
    finally:
        if screen:
            screen.close()
        shutil.rmtree(photos, ignore_errors=True)


if __name__ == "__main__":
    harness.main(scenario)
