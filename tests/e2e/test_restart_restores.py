"""Move the window, set a slider, quit with the close button; every restart
puts the window exactly where it was and the slider at its value."""
import os

import harness
import imaging
from harness import check
from steps import open_with_dialog, set_value_box, wait_for_file, wait_for_before_view, RED_VALUE_BOX


def scenario(s):
    photos = os.path.join(s.home, "photos")
    os.makedirs(photos)
    photo = os.path.join(photos, "p.png")
    imaging.make_photo(photo, 120, 90, 5)

    window = s.start_app()
    open_with_dialog(s, window, photo, use_zenity=True)
    wait_for_before_view(s, window)
    set_value_box(s, window, RED_VALUE_BOX, 37)
    s.run(["xdotool", "windowmove", "--sync", window, "100", "80"], check_rc=True)
    placed = s.settled_geometry(window)
    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")

    for restart in range(10):
        window = s.start_app()
        g = s.settled_geometry(window)
        check((g["x"], g["y"], g["w"], g["h"]) == (placed["x"], placed["y"], placed["w"], placed["h"]),
              f"restart {restart + 1}: window at {g}, left at {placed}")
        s.click_close_button(window)
        check(s.wait_exit(10) == 0, "the program did not end cleanly")

    # The slider came back too: a save now carries +37 on red.
    window = s.start_app()
    open_with_dialog(s, window, photo, use_zenity=True)
    wait_for_before_view(s, window)
    s.key(window, "s")
    saved = os.path.join(photos, "p_adjusted.png")
    wait_for_file(saved)
    _, _, source = imaging.raw_rgb(photo)
    _, _, result = imaging.raw_rgb(saved)
    check(result == imaging.adjusted(source, 37, 0, 0), "the red slider did not keep its value")
    s.click_close_button(window)
    s.wait_exit(10)


if __name__ == "__main__":
    harness.main(scenario)
