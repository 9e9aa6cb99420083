"""After a restart, Open... starts in the folder the last image was opened
from, and the green and blue sliders come back with their own values: a file
name typed without a folder opens the image of the stored folder (not the
look-alikes in the home and Pictures folders), and saving it applies the
stored green and blue offsets."""
import os

import harness
import imaging
from harness import check
from steps import open_with_dialog, set_value_box, wait_for_file, wait_for_before_view, GREEN_VALUE_BOX, BLUE_VALUE_BOX


def scenario(s):
    photos = os.path.join(s.home, "trip photos")
    os.makedirs(photos)
    imaging.make_photo(os.path.join(photos, "a.png"), 120, 90, 31)
    imaging.make_photo(os.path.join(photos, "b.png"), 120, 90, 32)
    # Where Open... would start without a stored folder: the same name there.
    pictures = os.path.join(s.home, "Pictures")
    os.makedirs(pictures)
    imaging.make_photo(os.path.join(pictures, "b.png"), 120, 90, 33)
    imaging.make_photo(os.path.join(s.home, "b.png"), 120, 90, 34)

    window = s.start_app()
    open_with_dialog(s, window, os.path.join(photos, "a.png"), use_zenity=True)
    wait_for_before_view(s, window)
    set_value_box(s, window, GREEN_VALUE_BOX, -15)
    set_value_box(s, window, BLUE_VALUE_BOX, 40)
    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")

    window = s.start_app()
    open_with_dialog(s, window, "b.png", use_zenity=True)
    wait_for_before_view(s, window)
    s.key(window, "s")
    saved = os.path.join(photos, "b_adjusted.png")
    wait_for_file(saved)
    for other in (pictures, s.home):
        check(not os.path.exists(os.path.join(other, "b_adjusted.png")), f"Open... started in {other}")

    _, _, source = imaging.raw_rgb(os.path.join(photos, "b.png"))
    _, _, result = imaging.raw_rgb(saved)
    check(result == imaging.adjusted(source, 0, -15, 40),
          "the green and blue sliders did not come back with their own values")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
