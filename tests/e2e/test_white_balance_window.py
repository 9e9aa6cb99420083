"""A warm-cast photo with a grey card and a white sheet, as a photographer
corrects it in the window: n, a click on the card, s. The card is neutral
within a level in the saved file, and the white sheet, which the cast had
not clipped, comes out white too (offsets that make the card grey leave
it 28 levels apart between red and blue). A lighter and a darker grey, as
a camera's tone curve leaves them after the cast, stay tinted by that one
pick; Shift+clicks on them make all three greys neutral within a level in
the next save. Ctrl+Z back over the three picks takes the temperature and
tint back to neutral, and s then writes the photo as it was."""
import os
import subprocess
import time

import harness
import imaging
from harness import check
from steps import content_point, control, control_centre, wait_for_before_view, wait_for_file, photo_point_in_view

WIDTH, HEIGHT = 480, 320
CARD = (80, 80, 200, 200)      # the grey card under a warm light, in the photo's pixels
SHEET = (300, 60, 440, 160)    # a white sheet under the same light, unclipped: the card's
                               # linear values times 2.87, so the same light's colour
LIGHT = (240, 200, 320, 290)   # greys that a tone curve after the cast left off the card's light
DARK = (360, 200, 440, 290)


def make_photo(path):
    subprocess.run(["convert", "-seed", "4", "-size", f"{WIDTH}x{HEIGHT}", "plasma:",
                    "-fill", "rgb(150,128,100)", "-draw", "rectangle %d,%d %d,%d" % CARD,
                    "-fill", "rgb(241,206,163)", "-draw", "rectangle %d,%d %d,%d" % SHEET,
                    "-fill", "rgb(228,218,200)", "-draw", "rectangle %d,%d %d,%d" % LIGHT,
                    "-fill", "rgb(70,52,38)", "-draw", "rectangle %d,%d %d,%d" % DARK,
                    "-depth", "8", "-type", "TrueColor", path], check=True)


def view_point(view, x, y):
    return photo_point_in_view(view, (WIDTH, HEIGHT), x, y)


def means(path, box):
    return imaging.box_means(path, box, 8)


def spread(values):
    return max(values) - min(values)


def centre(box):
    return (box[0] + box[2]) // 2, (box[1] + box[3]) // 2


def save(s, window, path):
    if os.path.exists(path):
        os.remove(path)
    s.key(window, "s")
    wait_for_file(path)


def scenario(s):
    photo = os.path.join(s.home, "card.png")
    saved = os.path.join(s.home, "card_adjusted.png")
    make_photo(photo)

    window = s.start_app(photo)
    wait_for_before_view(s, window)

    s.key(window, "n")
    before_view = control(s, window, "beforeImageView")
    s.click(*content_point(s, window, *view_point(before_view, *centre(CARD))))
    s.screenshot("white-balance-picked")
    save(s, window, saved)

    card = means(saved, CARD)
    grey = sum(card) / 3
    check(max(abs(c - grey) for c in card) <= 1.0, f"the card is not neutral within a level: {card}")
    sheet = means(saved, SHEET)
    check(max(sheet) - min(sheet) <= 6 and sheet[0] >= sheet[2] - 1,
          f"the white sheet is not white: {sheet}")
    check(spread(means(saved, LIGHT)) > 3, f"one pick already made the light grey neutral: {means(saved, LIGHT)}")

    for box in (LIGHT, DARK):
        s.click(*content_point(s, window, *view_point(before_view, *centre(box))), holding="shift")
    # The line says they came out neutral; each one's means show on hover.
    s.move_pointer(*control_centre(s, window, "pickMessageLabel"))
    time.sleep(1.2)
    s.screenshot("white-balance-three-greys")
    save(s, window, saved)
    for name, box in (("card", CARD), ("light grey", LIGHT), ("dark grey", DARK)):
        check(spread(means(saved, box)) <= 1.0, f"the {name} is not neutral within a level: {means(saved, box)}")

    # Ctrl+Z over the three picks: the neutral setting, and s writes the photo as it was.
    s.key(window, "Escape", "ctrl+z", "ctrl+z", "ctrl+z")
    save(s, window, saved)
    check(imaging.raw_rgb(saved)[2] == imaging.raw_rgb(photo)[2], "after Ctrl+Z the save is not the photo as it was")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
