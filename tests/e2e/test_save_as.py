"""Save As... completed from end to end: Ctrl+S opens the real save dialog
(zenity) on the suggested name beside the source, another name is typed, and
the file written there holds the full-size adjusted pixels of all three
sliders, computed here independently of the program."""
import os
import time

import harness
import imaging
from harness import check
from steps import (open_with_dialog, set_value_box, wait_for_file, wait_for_before_view,
                   RED_VALUE_BOX, GREEN_VALUE_BOX, BLUE_VALUE_BOX)

SAVE_DIALOG = "Save adjusted image"


def scenario(s):
    photos = os.path.join(s.home, "photos")
    os.makedirs(photos)
    photo = os.path.join(photos, "p.png")
    imaging.make_photo(photo, 150, 100, 21)

    window = s.start_app()
    open_with_dialog(s, window, photo, use_zenity=True)
    wait_for_before_view(s, window)
    set_value_box(s, window, RED_VALUE_BOX, 20)
    set_value_box(s, window, GREEN_VALUE_BOX, -10)
    set_value_box(s, window, BLUE_VALUE_BOX, 35)

    s.key(window, "ctrl+s")
    dialog = s.find_window(SAVE_DIALOG, timeout=20)
    s.focus(dialog)
    # The name box has the focus, holding the suggested name: replace it.
    s.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"])
    s.run(["xdotool", "type", "--delay", "20", "chosen.png"])
    time.sleep(0.3)
    s.run(["xdotool", "key", "Return"])
    s.window_gone(SAVE_DIALOG, timeout=10)

    chosen = os.path.join(photos, "chosen.png")
    wait_for_file(chosen)
    s.screenshot("saved")
    check(sorted(os.listdir(photos)) == ["chosen.png", "p.png"],
          f"the folder holds {sorted(os.listdir(photos))}, not the source and the chosen file only")

    w, h, source = imaging.raw_rgb(photo)
    sw, sh, result = imaging.raw_rgb(chosen)
    check((sw, sh) == (w, h), f"saved size {sw} x {sh}, expected the full {w} x {h}")
    check(result == imaging.adjusted(source, 20, -10, 35), "the saved pixels differ from the adjustment")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
