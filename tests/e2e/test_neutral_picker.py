"""A photo with a grey card under a warm cast, as a photographer corrects it:
n and a click on the card, s: the card is neutral in the saved file. Ctrl+Z
brings back the values before the pick and s saves those; a double-click on
the red slider sets it to 0; c shows where red +50 clips a bright area, and
the histogram is drawn."""
import os
import subprocess

import harness
import imaging
from harness import check
from steps import content_point, control, set_value_box, wait_for_before_view, wait_for_file, RED_VALUE_BOX, photo_point_in_view

WIDTH, HEIGHT = 500, 300
CARD = (100, 80, 220, 180)       # the grey card, in the photo's pixels
BRIGHT = (330, 0, 499, 90)       # a bright wall that red +50 clips
DARK = (20, 230, 80, 290)        # a dark corner that red +50 does not clip
HISTOGRAM_STRIP = 256           # the histogram's left part looked at, in pixels


def make_photo(path):
    subprocess.run(["convert", "-seed", "5", "-size", f"{WIDTH}x{HEIGHT}", "plasma:",
                    "-fill", "rgb(150,128,100)", "-draw", "rectangle %d,%d %d,%d" % CARD,
                    "-fill", "rgb(225,225,225)", "-draw", "rectangle %d,%d %d,%d" % BRIGHT,
                    "-fill", "rgb(40,40,40)", "-draw", "rectangle %d,%d %d,%d" % DARK,
                    "-seed", "6", "-attenuate", "0.15", "+noise", "Gaussian",
                    "-depth", "8", "-type", "TrueColor", path], check=True)


def view_point(view, x, y):
    return photo_point_in_view(view, (WIDTH, HEIGHT), x, y)


def card_means(path):
    return imaging.box_means(path, CARD, 10)


def save_and_read(s, window, path):
    if os.path.exists(path):
        os.remove(path)
    s.key(window, "s")
    wait_for_file(path)
    return imaging.raw_rgb(path)[2]


def scenario(s):
    photo = os.path.join(s.home, "card.png")
    saved = os.path.join(s.home, "card_adjusted.png")
    make_photo(photo)
    _, _, source = imaging.raw_rgb(photo)

    window = s.start_app(photo)
    wait_for_before_view(s, window)
    set_value_box(s, window, RED_VALUE_BOX, 5)

    # The picker, a click on the card's middle in the before view.
    s.key(window, "n")
    s.click(*content_point(s, window, *view_point(control(s, window, "beforeImageView"), 160, 130)))
    s.screenshot("picked")
    save_and_read(s, window, saved)
    means = card_means(saved)
    check(max(means) - min(means) <= 1.5, f"the card is not neutral in the saved file: {means}")
    original = card_means(photo)
    check(max(original) - min(original) > 40, f"the test photo has no cast: {original}")

    # Undo: the values before the pick (red 5) come back, and s saves them.
    s.key(window, "Escape", "ctrl+z")
    check(save_and_read(s, window, saved) == imaging.adjusted(source, 5, 0, 0),
          "after Ctrl+Z, s did not save the values from before the pick")

    # A double-click on the red slider's track (right of its middle) sets red to 0.
    tx, ty, tw, th = control(s, window, "redSlider")
    x, y = content_point(s, window, tx + tw * 3 // 4, ty + th // 2)
    s.move_pointer(x, y)
    s.run(["xdotool", "click", "--repeat", "2", "--delay", "80", "1"], check_rc=True)
    check(save_and_read(s, window, saved) == source, "a double-click on Red did not set it to 0")

    # Clipping marks: red +50 (127 levels) pushes the bright wall's red (225)
    # past 255 (the card's, 150, too), but not the dark corner's (40).
    s.key(window, "c")
    set_value_box(s, window, RED_VALUE_BOX, 50)
    shot = s.screenshot("clipping-marks")
    after_view = control(s, window, "afterImageView")

    def screen_pixel(content_x, content_y):
        x, y = content_point(s, window, content_x, content_y)
        out = subprocess.run(["convert", shot, "-crop", f"1x1+{x}+{y}",
                              "-depth", "8", "rgb:-"], capture_output=True, check=True).stdout
        return tuple(out)

    marked = screen_pixel(*view_point(after_view, 415, 45))
    check(marked == (255, 0, 255), f"no clipping mark on the bright wall: {marked}")
    unmarked = screen_pixel(*view_point(after_view, 50, 260))
    check(unmarked != (255, 0, 255), "the dark corner is marked though it does not clip")

    # The histogram draws coloured curves on its light ground.
    histogram = control(s, window, "histogramView")
    hx, hy = content_point(s, window, histogram[0], histogram[1])
    strip = subprocess.run(["convert", shot, "-crop", f"{HISTOGRAM_STRIP}x{histogram[3]}+{hx}+{hy}", "-depth", "8", "rgb:-"],
                           capture_output=True, check=True).stdout
    coloured = sum(1 for i in range(0, len(strip), 3) if max(strip[i:i + 3]) - min(strip[i:i + 3]) > 40)
    check(coloured > 200, f"the histogram shows little colour ({coloured} pixels)")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")
    with open(s.settings_file(), "rb") as f:
        check(b"clippingMarks\x001\x00" in f.read(), "the clipping marks choice was not stored")


if __name__ == "__main__":
    harness.main(scenario)
