"""A warm-cast photo with a grey card and a white sheet, as a photographer
corrects it in the window: n, a click on the card, s. The card is neutral
within a level in the saved file, and the white sheet, which the cast had
not clipped, comes out white too (offsets that make the card grey leave
it 28 levels apart between red and blue). Ctrl+Z takes the temperature and tint back to neutral, and s then
writes the photo as it was."""
import os
import subprocess

import harness
import imaging
from harness import check
from steps import content_point, control, wait_for_before_view, wait_for_file

WIDTH, HEIGHT = 480, 320
CARD = (80, 80, 200, 200)      # the grey card under a warm light, in the photo's pixels
SHEET = (300, 60, 440, 160)    # a white sheet under the same light, unclipped: the card's
                               # linear values times 2.87, so the same light's colour


def make_photo(path):
    subprocess.run(["convert", "-seed", "4", "-size", f"{WIDTH}x{HEIGHT}", "plasma:",
                    "-fill", "rgb(150,128,100)", "-draw", "rectangle %d,%d %d,%d" % CARD,
                    "-fill", "rgb(241,206,163)", "-draw", "rectangle %d,%d %d,%d" % SHEET,
                    "-depth", "8", "-type", "TrueColor", path], check=True)


def view_point(view, x, y):
    scale = min(view[2] / WIDTH, view[3] / HEIGHT)
    left = view[0] + (view[2] - WIDTH * scale) / 2
    top = view[1] + (view[3] - HEIGHT * scale) / 2
    return round(left + x * scale), round(top + y * scale)


def means(path, box):
    w, _, data = imaging.raw_rgb(path)
    sums, n = [0, 0, 0], 0
    for y in range(box[1] + 8, box[3] - 8):
        for x in range(box[0] + 8, box[2] - 8):
            i = (y * w + x) * 3
            for c in range(3):
                sums[c] += data[i + c]
            n += 1
    return [v / n for v in sums]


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
    s.click(*content_point(s, window, *view_point(control(s, window, "beforeImageView"), 140, 140)))
    s.screenshot("white-balance-picked")
    save(s, window, saved)

    card = means(saved, CARD)
    grey = sum(card) / 3
    check(max(abs(c - grey) for c in card) <= 1.0, f"the card is not neutral within a level: {card}")
    sheet = means(saved, SHEET)
    check(max(sheet) - min(sheet) <= 6 and sheet[0] >= sheet[2] - 1,
          f"the white sheet is not white: {sheet}")

    # Ctrl+Z: the neutral setting, and s writes the photo as it was.
    s.key(window, "Escape", "ctrl+z")
    save(s, window, saved)
    check(imaging.raw_rgb(saved)[2] == imaging.raw_rgb(photo)[2], "after Ctrl+Z the save is not the photo as it was")

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


if __name__ == "__main__":
    harness.main(scenario)
