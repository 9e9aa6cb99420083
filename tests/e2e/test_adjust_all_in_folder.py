"""The whole folder at once, in the window. `Ochrella FILE` opens FILE; File >
Adjust All in Folder (Ctrl+Shift+A) writes every listed image's result beside
it with the slider values of the moment, asks once how to set each photo's
white balance and about results that exist (Return keeps them and takes the
sliders' white balance, or starts when none exists), leaves what is not listed alone and names what it could
not read. A second, longer batch is cancelled: it stops after the images being
written, every result it wrote is whole and correct, no temporary file stays."""
import os
import shutil
import time

import harness
import imaging
from harness import check
from steps import set_value_box, wait_for_file, wait_for_before_view, RED_VALUE_BOX

TITLE = "Adjust All in Folder"


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def hidden_files(folder):
    return [n for n in os.listdir(folder) if n.startswith(".")]


def batch_window_says(s, state, timeout):
    return s.find_window(f"^{TITLE}: {state}$", timeout=timeout)


def whole_folder(s):
    photos = os.path.join(s.home, "photos")
    os.makedirs(os.path.join(photos, "sub"))
    imaging.make_photo(os.path.join(photos, "a.png"), 120, 80, 3)
    imaging.make_photo(os.path.join(photos, "b.png"), 90, 60, 4)
    imaging.make_photo(os.path.join(photos, "c.JPG"), 100, 70, 5)
    imaging.make_photo(os.path.join(photos, "sub", "e.png"), 40, 30, 6)
    with open(os.path.join(photos, "c.JPG"), "rb") as f:
        jpeg = f.read()
    with open(os.path.join(photos, "d.jpg"), "wb") as f:
        f.write(jpeg[: len(jpeg) // 2])           # cut short: cannot be read
    with open(os.path.join(photos, "b_adjusted.png"), "wb") as f:
        f.write(b"kept as it is")
    before = {n: file_bytes(os.path.join(photos, n)) for n in ("b_adjusted.png", "d.jpg")}

    window = s.start_app(os.path.join(photos, "a.png"))
    wait_for_before_view(s, window)                # the file named on the command line is open
    set_value_box(s, window, RED_VALUE_BOX, 20)

    s.key(window, "ctrl+shift+a")
    question = s.find_window(f"^{TITLE}$")
    s.screenshot("question")
    s.key(question, "Return")                      # Skip: keep b_adjusted.png
    batch = batch_window_says(s, "done", timeout=60)
    s.screenshot("summary")

    expected = {"a.png", "a_adjusted.png", "b.png", "b_adjusted.png", "c.JPG", "c_adjusted.JPG", "d.jpg", "sub"}
    check(set(os.listdir(photos)) == expected, f"the folder holds {sorted(os.listdir(photos))}")
    check(os.listdir(os.path.join(photos, "sub")) == ["e.png"], "the subfolder was touched")
    for name, content in before.items():
        check(file_bytes(os.path.join(photos, name)) == content, f"{name} was changed")

    w, h, source = imaging.raw_rgb(os.path.join(photos, "a.png"))
    rw, rh, result = imaging.raw_rgb(os.path.join(photos, "a_adjusted.png"))
    check((rw, rh) == (w, h) and result == imaging.adjusted(source, 20, 0, 0),
          "a_adjusted.png does not hold a.png adjusted by red 20")
    cw, ch, _ = imaging.raw_rgb(os.path.join(photos, "c_adjusted.JPG"))
    check((cw, ch) == (100, 70), f"c_adjusted.JPG is {cw} x {ch}")

    s.key(batch, "Escape")                         # closes the finished batch's window
    s.window_gone(f"^{TITLE}")
    return window


def cancelled_batch(s, window):
    many = os.path.join(s.home, "many")
    os.makedirs(many)
    first = os.path.join(many, "p00.png")
    imaging.make_photo(first, 1600, 1200, 7)
    for i in range(1, 60):
        shutil.copyfile(first, os.path.join(many, f"p{i:02}.png"))

    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")
    window = s.start_app(first)
    wait_for_before_view(s, window)
    set_value_box(s, window, RED_VALUE_BOX, -30)

    s.key(window, "ctrl+shift+a")                  # no result exists: only how to set the white balance
    s.key(s.find_window(f"^{TITLE}$"), "Return")   # Start, with the sliders' white balance
    batch = s.find_window(f"^{TITLE}: ")
    s.wait_for(lambda: any("_adjusted" in n for n in os.listdir(many)), 60, "the batch wrote nothing")
    s.key(batch, "Escape")                         # cancels
    batch = batch_window_says(s, "cancelled", timeout=60)
    s.screenshot("cancelled")

    written = sorted(n for n in os.listdir(many) if "_adjusted" in n)
    check(0 < len(written) < 60, f"{len(written)} results written: the cancel stopped nothing")
    check(not hidden_files(many), f"temporary files left: {hidden_files(many)}")
    w, h, source = imaging.raw_rgb(first)
    expected = imaging.adjusted(source, -30, 0, 0)
    for name in written:
        rw, rh, result = imaging.raw_rgb(os.path.join(many, name))
        check((rw, rh) == (w, h) and result == expected, f"{name} is not whole and correct")

    time.sleep(1)                                  # nothing more is written after the end
    check(sorted(n for n in os.listdir(many) if "_adjusted" in n) == written, "results came after the cancel")
    s.key(batch, "Escape")
    s.window_gone(f"^{TITLE}")
    s.click_close_button(window)
    check(s.wait_exit(10) == 0, "the program did not end cleanly")


def scenario(s):
    window = whole_folder(s)
    cancelled_batch(s, window)


if __name__ == "__main__":
    harness.main(scenario)
