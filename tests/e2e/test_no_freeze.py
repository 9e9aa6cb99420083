"""Three 24-megapixel PNGs in a folder: s, then Right, Right, while another
program keeps asking the window for the clipboard (which the program answers
on its message thread, after a value box's text was copied). Every answer
is the copied text, and the slowest one is printed against its goal of
150 ms; the last photo is shown, and the saved file is complete and holds
the adjustment of the first photo. Then s on the third photo and
quit at once: the save still completes before the program ends."""
import os
import subprocess
import threading
import time

import harness
from harness import check
from steps import (control_centre, neutral_spot, open_with_dialog, set_value_box, wait_for_before_view,
                   wait_for_file, RED_VALUE_BOX)

GOAL_MS = 150   # a measured goal, printed with the result: timings are not asserted in tests


def make_big_photo(path, seed):
    # Plasma made small and enlarged, with grain: photo-like, and quick to make.
    subprocess.run(["convert", "-seed", str(seed), "-size", "1500x1000", "plasma:", "-resize", "6000x4000!",
                    "-attenuate", "0.4", "+noise", "Uniform", "-depth", "8", "-type", "TrueColor",
                    "-quality", "10", path], check=True)


class ClipboardAsker(threading.Thread):
    """Asks for the clipboard again and again; records how long each answer took."""

    def __init__(self, session):
        super().__init__(daemon=True)
        self.session = session
        self.times = []
        self.starts = []
        self.answers = set()
        self.stopping = threading.Event()

    def run(self):
        while not self.stopping.is_set():
            start = time.monotonic()
            result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.session.env(),
                                    capture_output=True, text=True, timeout=30)
            self.times.append((time.monotonic() - start) * 1000.0)
            self.starts.append(start)
            self.answers.add(result.stdout.strip())
            time.sleep(0.01)

    def stop(self):
        self.stopping.set()
        self.join(40)


def identical_images(s, a, b):
    """ImageMagick's count of differing pixels is 0."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], env=s.env(),
                            capture_output=True, text=True)
    return result.returncode == 0 and result.stderr.strip() == "0"


def scenario(s):
    photos = os.path.join(s.home, "photos")
    os.makedirs(photos)
    for index in (1, 2, 3):
        make_big_photo(os.path.join(photos, f"big{index}.png"), 40 + index)

    window = s.start_app()
    open_with_dialog(s, window, os.path.join(photos, "big1.png"), use_zenity=True)
    first = wait_for_before_view(s, window, timeout=30)

    # Red +20 % (+51 on every red value); the value box's text goes to the clipboard.
    set_value_box(s, window, RED_VALUE_BOX, 20)
    s.click(*control_centre(s, window, RED_VALUE_BOX))
    time.sleep(0.3)
    s.run(["xdotool", "key", "ctrl+a"])
    s.run(["xdotool", "key", "ctrl+c"])
    time.sleep(0.2)
    s.click(*neutral_spot(s, window))
    time.sleep(0.3)
    check(s.run(["xclip", "-o", "-selection", "clipboard"]).strip() == "20",
          "the value box's text did not reach the clipboard")

    asker = ClipboardAsker(s)
    asker.start()
    try:
        s.key(window, "s")
        pressed = time.monotonic()
        s.run(["xdotool", "key", "Right"])
        s.run(["xdotool", "key", "Right"])
        saved = os.path.join(photos, "big1_adjusted.png")
        wait_for_file(saved, timeout=60)
        # Another photo arrives in the before view.
        stepped = wait_for_before_view(s, window, previous=first, timeout=30)
        time.sleep(1.0)   # a little more asking while the last photo settles
    finally:
        asker.stop()

    s.screenshot("after-steps")
    slowest = max(asker.times) if asker.times else None
    print(f"{len(asker.times)} clipboard answers, slowest {slowest:.0f} ms" if slowest else "no answers")
    for when, took in zip(asker.starts, asker.times):
        if took > GOAL_MS:
            print(f"  an answer asked {(when - pressed) * 1000.0:.0f} ms after s took {took:.0f} ms")
    check(len(asker.times) >= 10, f"only {len(asker.times)} clipboard answers were timed")
    print(f"slowest clipboard answer {slowest:.0f} ms (goal {GOAL_MS} ms)")
    check(asker.answers == {"20"}, f"the clipboard answered {asker.answers}")
    check(stepped is not None, "no photo was shown after the steps")

    # The saved file is whole and is the first photo with red raised by 51.
    expected = os.path.join(s.home, "expected.png")
    subprocess.run(["convert", os.path.join(photos, "big1.png"), "-channel", "R", "-evaluate", "add", "20%",
                    "+channel", "-depth", "8", expected], check=True)
    check(identical_images(s, saved, expected), "the saved file is not the first photo's adjustment")
    check(not any(name.startswith(".") for name in os.listdir(photos)), "a temporary file was left behind")

    # The steps ended on the third photo: s now saves that one. Quitting at
    # once closes the window, but the save is finished before the program ends.
    s.key(window, "s")
    s.click_close_button(window)
    check(s.wait_exit(60) == 0, "the program did not end cleanly")
    third = os.path.join(photos, "big3_adjusted.png")
    check(os.path.exists(third), "the save under way at quit was lost")
    check(not os.path.exists(os.path.join(photos, "big2_adjusted.png")), "the steps stopped on the second photo")
    subprocess.run(["convert", os.path.join(photos, "big3.png"), "-channel", "R", "-evaluate", "add", "20%",
                    "+channel", "-depth", "8", expected], check=True)
    check(identical_images(s, third, expected), "the save finished at quit is not the third photo's adjustment")
    check(not any(name.startswith(".") for name in os.listdir(photos)), "a temporary file was left behind at quit")

if __name__ == "__main__":
    harness.main(scenario)
