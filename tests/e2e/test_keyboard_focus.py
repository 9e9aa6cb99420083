"""Tab and Shift+Tab move between the three value boxes; after another window
had the focus and the user clicks back, the arrow keys and s still reach the
panel."""
import os
import subprocess
import time

import harness
import imaging
from harness import check
from steps import (control_centre, neutral_spot, open_with_dialog, wait_for_before_view, wait_for_editing,
                   wait_for_file, RED_VALUE_BOX)


def scenario(s):
    photos = os.path.join(s.home, "photos")
    os.makedirs(photos)
    for index in (1, 2):
        imaging.make_photo(os.path.join(photos, f"p{index}.png"), 120, 90, 20 + index)

    window = s.start_app()
    open_with_dialog(s, window, os.path.join(photos, "p1.png"), use_zenity=True)
    first = wait_for_before_view(s, window)

    # Red, Tab to green, Tab to blue, Shift+Tab back to green.
    s.click(*control_centre(s, window, RED_VALUE_BOX))
    wait_for_editing(s, window, "red")
    for keys, box, text in ((["ctrl+a"], "red", "10"), (["Tab", "ctrl+a"], "green", "-10"),
                            (["Tab", "ctrl+a"], "blue", "30"), (["shift+Tab", "ctrl+a"], "green", "-20")):
        s.run(["xdotool", "key", keys[0]])
        wait_for_editing(s, window, box)
        for key in keys[1:]:
            s.run(["xdotool", "key", key])
        s.run(["xdotool", "type", "--", text])
    s.run(["xdotool", "key", "Return"])
    s.click(*neutral_spot(s, window))
    wait_for_editing(s, window, "green", editing=False)

    # Another window takes the focus; the user clicks back into the panel's window.
    other = subprocess.Popen(["xmessage", "-name", "otherwindow", "-title", "otherwindow", "another program"],
                             env=s.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        other_window = s.find_window("^otherwindow$")
        s.focus(other_window)
        g = s.geometry(window)
        s.click(g["x"] + g["w"] // 2, g["y"] - 8)   # the title bar
        s.wait_for(lambda: s.run(["xdotool", "getactivewindow"]).strip() == window, 10,
                   "the main window did not get the focus back")

        s.run(["xdotool", "key", "Right"])
        wait_for_before_view(s, window, previous=first)
        s.run(["xdotool", "key", "s"])
        saved = os.path.join(photos, "p2_adjusted.png")
        wait_for_file(saved)
    finally:
        other.terminate()

    _, _, source = imaging.raw_rgb(os.path.join(photos, "p2.png"))
    _, _, result = imaging.raw_rgb(saved)
    check(result == imaging.adjusted(source, 10, -20, 30), "the value boxes did not take 10 / -20 / 30")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
