"""Keys reach the panel after a drop, without a click: ten times in a row the
program starts, another program's window (GTK) drops a photo onto the before
view and closes as soon as its drag has ended, the window manager hands the
focus back to the main window, and s saves the photo just dropped."""

import os
import shutil
import tempfile

import harness
from harness import check
import dnd_helpers as dnd
import imaging
from test_drag_and_drop import App, BEFORE_VIEW

ROUNDS = 10


def active_window(s):
    return s.run(["xdotool", "getactivewindow"]).strip()


def scenario(s):
    photos = tempfile.mkdtemp(prefix="ochrella-e2e-keys-")
    screen = None
    try:
        names = [f"p{n}.png" for n in range(ROUNDS)]
        for n, name in enumerate(names):
            imaging.make_photo(os.path.join(photos, name), 160, 100, 40 + n)
        screen = dnd.Screen(s)

        for n, name in enumerate(names):
            # A fresh start each round: the window has never lost the focus to
            # the panel yet, which is when the framework's focus restoring bit.
            app = App(s, screen)
            path = os.path.join(photos, name)
            saved = os.path.join(photos, f"p{n}_adjusted.png")

            # The press on the other program's window makes it the active one.
            dnd.drop_from_quitting_source(s, f"ochrella-drop-source-{n}", path, app.view_centre(BEFORE_VIEW))

            # The window manager hands the focus back; nothing is clicked.
            check(dnd.wait_until(lambda: active_window(s) == app.window, 10, 0.05),
                  f"round {n}: the main window did not become active; {active_window(s)} is")
            dnd.xdotool(s, "key", "s")
            check(dnd.wait_until(lambda: os.path.exists(saved), 5, 0.05),
                  f"round {n}: s saved nothing (folder holds {sorted(os.listdir(photos))})")

            w, h, data = imaging.raw_rgb(saved)
            check((w, h) == (160, 100) and data == imaging.raw_rgb(path)[2],
                  f"round {n}: {os.path.basename(saved)} does not hold {name}")

            s.click_close_button(app.window)
            check(s.wait_exit(10) == 0, f"round {n}: the program did not end cleanly")
    finally:
        if screen:
            screen.close()
        shutil.rmtree(photos, ignore_errors=True)


if __name__ == "__main__":
    harness.main(scenario)
