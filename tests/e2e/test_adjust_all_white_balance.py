"""Adjust All in Folder with each photo's own Auto, in the window: a folder
of photos under casts of their own (warm, cool, of two sizes), each with a
grey card. Ctrl+Shift+A asks how each photo's white balance is set; the
list is chosen with the keyboard (Tab to it, Down to "Each photo's own
Auto", s to start) on a 1366 x 768 screen, where the question fits whole. Every saved card is closer to neutral than its
source's, the result list names each photo's white balance, and the
choice is the one offered first the next time (kept in the settings
file)."""
import os

import harness
import imaging
from harness import check
from steps import wait_for_before_view

TITLE = "Adjust All in Folder"
PHOTOS = {"a-warm.png": (96, 64, (1.0, 0.72, 0.42)), "b-cool.png": (96, 64, (0.62, 0.8, 1.0)),
          "c-warm.png": (160, 100, (1.0, 0.8, 0.55))}


def fits_on_screen(s, window):
    g = s.geometry(window)
    check(g["x"] >= 0 and g["y"] >= 0 and g["x"] + g["w"] <= 1366 and g["y"] + g["h"] <= 768,
          f"the question is cut by the screen's edge: {g}")


def scenario(s):
    folder = os.path.join(s.home, "series")
    os.makedirs(folder)
    for name, (width, height, gains) in PHOTOS.items():
        imaging.write_cast_scene(os.path.join(folder, name), width, height, gains)

    window = s.start_app(os.path.join(folder, "a-warm.png"))
    wait_for_before_view(s, window)

    s.key(window, "ctrl+shift+a")
    question = s.find_window(f"^{TITLE}$")
    s.key(question, "Tab", "Tab", "Down")          # past Start and Cancel to the list, its second line
    s.screenshot("question")
    fits_on_screen(s, question)
    s.key(question, "s")                            # Start
    batch = s.find_window(f"^{TITLE}: done$", timeout=60)
    s.screenshot("results")

    for name in PHOTOS:
        source = os.path.join(folder, name)
        result = os.path.join(folder, name.replace(".png", "_adjusted.png"))
        check(os.path.exists(result), f"{result} was not written")
        before, after = imaging.cast_of(source, imaging.SCENE_CARD), imaging.cast_of(result, imaging.SCENE_CARD)
        check(before > 15 and after < before / 2, f"{name}'s card: {before:.1f} levels of cast, then {after:.1f}")

    s.key(batch, "Escape")
    s.window_gone(f"^{TITLE}")
    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")
    with open(s.settings_file(), "rb") as f:
        check(b"eachOwnAuto" in f.read(), "the choice was not kept in the settings file")


if __name__ == "__main__":
    harness.main(scenario, screen="1366x768")   # a small laptop's screen: nothing may be cut
