"""What the panel says, as a user reads it: a photo with a long name holding
a line break is opened from a deep folder; the file line keeps the name's end
in view on one line, and s on it (a GIF cannot be saved) shows a failure that
stays until the next action, below the after view's hint when there is no
picture, instead of fading. Screenshots of both are kept for looking at."""
import os
import subprocess
import time

import harness
from harness import check
from steps import content_point, control, set_value_box, wait_for_before_view, RED_VALUE_BOX


# Inside the message box's top-left corner (clear of its text), over a
# picture (the box centred in the after view) and over an empty after view
# (the box at the view's bottom); and the view's centre, where its hint is.
def message_over_picture(s, window):
    x, y, _, _ = control(s, window, "saveMessageLabel")
    return x + 5, y + 5


def message_without_picture(s, window):
    x, y, _, _ = control(s, window, "saveMessageLabelWithoutPicture")
    return x + 5, y + 5


def hint_point(s, window):
    x, y, w, h = control(s, window, "afterImageView")
    return x + w // 2, y + h // 2


def pixel(s, window, point):
    px, py = content_point(s, window, *point(s, window))
    shot = s.screenshot("probe")
    out = subprocess.run(["convert", shot, "-crop", f"1x1+{px}+{py}", "-depth", "8", "rgb:-"],
                         capture_output=True, check=True).stdout
    return tuple(out[:3])


def differs(colour, baseline):
    # The box is translucent black over the view: far darker than what it covers.
    return sum(abs(a - b) for a, b in zip(colour, baseline)) > 120


def scenario(s):
    folder = os.path.join(s.home, "Pictures", "A folder with a rather long name for the holidays of 2026",
                          "and another level below it")
    os.makedirs(folder)
    name = "Sunset over the lake\nseen from the terrace of the old house.gif"
    gif = os.path.join(folder, name)
    subprocess.run(["convert", "-size", "200x120", "gradient:orange-purple", "gif:" + gif], check=True)
    broken = os.path.join(folder, "broken.png")
    with open(broken, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\nnot a picture")

    window = s.start_app(gif)
    wait_for_before_view(s, window)
    time.sleep(0.5)
    picture = pixel(s, window, message_over_picture)
    s.key(window, "s")
    s.wait_for(lambda: differs(pixel(s, window, message_over_picture), picture), 5, "no message after s")
    s.screenshot("long-name-failure")
    time.sleep(3.5)   # a success would have faded by now
    check(differs(pixel(s, window, message_over_picture), picture), "the failure message faded")
    set_value_box(s, window, RED_VALUE_BOX, 5)   # red +5 moves the picture by 12 levels at most
    s.wait_for(lambda: not differs(pixel(s, window, message_over_picture), picture), 5,
               "the failure message stayed after the next action")

    # A file that cannot be shown: the message goes below the after view's hint.
    s.stop_app()
    window = s.start_app(broken)
    time.sleep(1.0)
    empty = pixel(s, window, message_without_picture)
    hint = pixel(s, window, hint_point)
    s.key(window, "s")
    s.wait_for(lambda: differs(pixel(s, window, message_without_picture), empty), 5,
               "no message below the hint after s on a file that cannot be shown")
    check(not differs(pixel(s, window, hint_point), hint), "the message covers the after view's hint")
    s.screenshot("placeholder-failure")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
