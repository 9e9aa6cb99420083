"""Open a photo through the real file dialog (zenity, then the framework's own
dialog), set a slider, step with Right, save with s: the saved pixels equal an
independent computation, and the folder chosen is remembered."""
import os
import time

import harness
import imaging
from harness import check

# Content coordinates of the panel (below the 24 px menu bar).
MENU_BAR = 24
RED_VALUE_BOX = (568 + 15, 317 + 12)
NEUTRAL_SPOT = (700, 480)   # the panel's own background, right of the help text


def content_point(s, window, x, y):
    g = s.geometry(window)
    return g["x"] + x, g["y"] + MENU_BAR + y


def open_with_dialog(s, window, path, use_zenity):
    s.focus(window)
    s.key(window, "ctrl+o")
    dialog = s.find_window("Choose an image to adjust", timeout=20)
    s.focus(dialog)
    if use_zenity:
        s.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"])
        time.sleep(0.3)
        s.run(["xdotool", "type", "--delay", "20", path])
        time.sleep(0.3)
        s.run(["xdotool", "key", "Return"])
        try:
            s.window_gone("Choose an image to adjust", timeout=3)
        except harness.Failure:
            s.run(["xdotool", "key", "Return"])  # a completion popup took the first one
    else:
        # The framework's own dialog: click its file name box, replace the text.
        g = s.geometry(dialog)
        s.click(g["x"] + int(g["w"] * 0.55), g["y"] + g["h"] - 62)
        time.sleep(0.2)
        s.run(["xdotool", "key", "ctrl+a"])
        s.run(["xdotool", "type", "--delay", "20", path])
        time.sleep(0.2)
        s.run(["xdotool", "key", "Return"])      # navigates to the folder
        time.sleep(0.5)
        s.run(["xdotool", "key", "Return"])      # accepts the file
    s.window_gone("Choose an image to adjust", timeout=10)


def wait_for_file(path, timeout=10):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            time.sleep(0.2)
            return
        time.sleep(0.05)
    raise harness.Failure(f"{path} was not written")


def run_once(s, use_zenity):
    photos = os.path.join(s.home, "photos " + ("zenity" if use_zenity else "juce"))
    os.makedirs(photos)
    for index, seed in enumerate((11, 12, 13), start=1):
        imaging.make_photo(os.path.join(photos, f"img{index}.png"), 160, 120, seed)

    if not use_zenity:
        # Without zenity or kdialog on its PATH the framework shows its own dialog.
        s.app_path_override = "/nonexistent"
    window = s.start_app()
    open_with_dialog(s, window, os.path.join(photos, "img1.png"), use_zenity)

    # Red +20 typed into its value box, then a click on the panel gives the keys back to it.
    s.click(*content_point(s, window, *RED_VALUE_BOX))
    time.sleep(0.3)
    s.run(["xdotool", "key", "ctrl+a"])
    s.run(["xdotool", "type", "20"])
    s.run(["xdotool", "key", "Return"])
    time.sleep(0.2)
    s.click(*content_point(s, window, *NEUTRAL_SPOT))
    time.sleep(0.2)

    s.run(["xdotool", "key", "Right"])
    time.sleep(0.5)
    s.run(["xdotool", "key", "s"])
    saved = os.path.join(photos, "img2_adjusted.png")
    wait_for_file(saved)
    s.screenshot("saved-" + ("zenity" if use_zenity else "juce"))
    check(not os.path.exists(os.path.join(photos, "img1_adjusted.png")), "s saved the wrong image")

    w, h, source = imaging.raw_rgb(os.path.join(photos, "img2.png"))
    sw, sh, result = imaging.raw_rgb(saved)
    check((sw, sh) == (w, h), f"saved size {sw} x {sh}, expected {w} x {h}")
    check(result == imaging.adjusted(source, 20, 0, 0), "saved pixels differ from the adjustment")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")
    with open(s.settings_file(), "rb") as f:
        settings = f.read()
    check(b"lastOpenedFolder\0" + photos.encode() + b"\0" in settings, "lastOpenedFolder not stored")
    check(b"redValue\x0020\x00" in settings, "the red slider's value was not stored")


def scenario(s):
    if os.environ.get("ONLY_JUCE") != "1":
        run_once(s, use_zenity=True)
    run_once(s, use_zenity=False)


if __name__ == "__main__":
    harness.main(scenario)
