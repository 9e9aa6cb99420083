"""Open a photo through the real file dialog (zenity, then the framework's own
dialog), set a slider, step with Right, save with s: the saved pixels equal an
independent computation, and the folder chosen is remembered."""
import os
import time

import harness
import imaging
from harness import check
from steps import open_with_dialog, wait_for_file, set_value_box, wait_for_before_view, RED_VALUE_BOX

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
    first = wait_for_before_view(s, window)

    # Red +20 typed into its value box, then a click on the panel gives the keys back to it.
    set_value_box(s, window, RED_VALUE_BOX, 20)

    s.run(["xdotool", "key", "Right"])
    wait_for_before_view(s, window, previous=first)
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
