"""A photographer's session on a changing folder (named summer_adjusted),
then quitting:
- a GIF that is not listed steps to the nearest listed photo by name (Right
  from m.gif reaches n.png, not the first photo);
- a photo copied into the folder meanwhile is reached with the arrow keys;
- a large photo's preview window opens on screen, title bar included;
- Adjust All in Folder's window stays above the main window, and asking for
  it from another folder's photo says which folder it is working on;
- Ctrl+Q while Adjust All in Folder runs asks first: Escape keeps it running,
  Return stops it after the photos under way and quits; every result written
  is whole;
- Ctrl+Q with a save just asked for stores the settings and finishes the save.
Which photo is current is read off the file s writes."""
import os
import subprocess
import time

import harness
import imaging
from harness import check
from steps import open_with_dialog, set_value_box, wait_for_file, wait_for_before_view, RED_VALUE_BOX

QUESTION = "^Quit Ochrella$"
# The window's batch runs a worker per core: the photos are enough to keep
# every one busy for as long as the questions take, on any machine.
COPIES = 240 * max(1, ((os.cpu_count() or 2) + 1) // 2)


def current_photo_by_saving(s, window, folder, expected):
    """Presses s and checks that expected's result (and only a new one) appears."""
    before = set(os.listdir(folder))
    s.key(window, "s")
    result = os.path.join(folder, expected.replace(".", "_adjusted.", 1))
    wait_for_file(result)
    new = set(os.listdir(folder)) - before
    check(new == {os.path.basename(result)}, f"s wrote {sorted(new)}, expected {os.path.basename(result)}")


def stepping(s, folder):
    for name, seed in (("a.png", 1), ("n.png", 2), ("z.png", 3)):
        imaging.make_photo(os.path.join(folder, name), 120, 80, seed)
    subprocess.run(["convert", "-size", "120x80", "gradient:red-blue", os.path.join(folder, "m.gif")], check=True)

    window = s.start_app(os.path.join(folder, "m.gif"))
    first = wait_for_before_view(s, window)
    s.key(window, "Right")
    shown = wait_for_before_view(s, window, previous=first)
    current_photo_by_saving(s, window, folder, "n.png")

    # Copied in while the window is open: Right from n.png reaches it.
    imaging.make_photo(os.path.join(folder, "p.png"), 120, 80, 4)
    s.key(window, "Right")
    wait_for_before_view(s, window, previous=shown)
    current_photo_by_saving(s, window, folder, "p.png")
    return window


def preview_on_screen(s, window, folder):
    big = os.path.join(folder, "big.png")
    subprocess.run(["convert", "-size", "6010x4007", "gradient:gray20-gray80", big], check=True)
    open_with_dialog(s, window, big, use_zenity=True)
    wait_for_before_view(s, window, timeout=30)

    s.key(window, "x")
    preview = s.find_window("^Preview$", timeout=30)
    g = s.settled_geometry(preview)
    left, right, top, bottom = s.frame_extents(preview)
    screen = (1440, 900)
    s.screenshot("big-preview")
    check(g["x"] - left >= 0 and g["y"] - top >= 0, f"the preview's frame starts off screen: {g}")
    check(g["x"] + g["w"] + right <= screen[0] and g["y"] + g["h"] + bottom <= screen[1],
          f"the preview reaches past the screen: {g}, frame {left, right, top, bottom}")
    s.key(preview, "x")
    s.window_gone("^Preview$")


def quit_during_batch(s, window, folder):
    # Many large photos (names for one file, which cost no disk): the batch
    # is still at work when the questions come (each takes a worker a tenth
    # of a second or more).
    batch = os.path.join(s.home, "batch")
    os.makedirs(batch)
    first = os.path.join(batch, "0000.jpg")
    subprocess.run(["convert", "-seed", "3", "-size", "4000x3000", "plasma:fractal", first], check=True)
    for i in range(1, COPIES):
        os.link(first, os.path.join(batch, f"{i:04d}.jpg"))
    open_with_dialog(s, window, first, use_zenity=True)
    wait_for_before_view(s, window, timeout=30)

    s.key(window, "ctrl+shift+a")
    s.key(s.find_window("^Adjust All in Folder$", timeout=15), "Return")   # Start
    batch_window = s.find_window("^Adjust All in Folder: ", timeout=15)

    # It stays above the main window when that is clicked.
    s.focus(window)
    stacking = s.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).split("#")[-1].replace(",", " ").split()
    order = [int(w, 16) for w in stacking]
    check(order.index(int(batch_window)) > order.index(int(window)),
          f"the batch window went behind the main window: {stacking}")

    # Asked for another folder meanwhile, it says which folder is running.
    open_with_dialog(s, window, os.path.join(folder, "a.png"), use_zenity=True)
    wait_for_before_view(s, window, timeout=30)
    s.key(window, "ctrl+shift+a")
    notice = s.find_window("^Adjust All in Folder$", timeout=10)
    s.screenshot("batch-running-notice")
    s.key(notice, "Return")
    s.window_gone("^Adjust All in Folder$")

    s.key(window, "ctrl+q")
    question = s.find_window(QUESTION, timeout=10)

    # Over the main window, not wherever the window manager put it first.
    def over_main_window():
        q, m = s.geometry(question), s.geometry(window)
        cx, cy = q["x"] + q["w"] // 2, q["y"] + q["h"] // 2
        return m["x"] <= cx < m["x"] + m["w"] and m["y"] <= cy < m["y"] + m["h"]
    s.wait_for(over_main_window, 5, f"the question is not over the main window: {s.geometry(question)}")
    s.screenshot("quit-question")
    s.key(question, "Escape")
    s.window_gone(QUESTION)
    check(s.app.poll() is None, "Keep running (Escape) quit the program")

    s.key(window, "ctrl+q")
    question = s.find_window(QUESTION, timeout=10)
    s.key(question, "Return")
    check(s.wait_exit(60) == 0, "the program did not end after Stop after the photos under way")

    written = [n for n in os.listdir(batch) if "_adjusted" in n]
    check(len(written) < COPIES, f"the batch was not stopped: {len(written)} written")
    check(not [n for n in os.listdir(batch) if n.startswith(".")], "a temporary file was left")
    for name in written:
        out = subprocess.run(["identify", "-regard-warnings", "-format", "%wx%h", os.path.join(batch, name)],
                             capture_output=True, text=True)
        check(out.returncode == 0 and out.stdout == "4000x3000", f"{name} is not whole: {out.stderr}")


def quit_with_a_save_pending(s, folder):
    window = s.start_app(os.path.join(folder, "a.png"))
    wait_for_before_view(s, window)
    set_value_box(s, window, RED_VALUE_BOX, 17)
    result = os.path.join(folder, "a_adjusted.png")
    check(not os.path.exists(result), "a_adjusted.png exists before the save")
    s.key(window, "s", "ctrl+q")
    check(s.wait_exit(20) == 0, "Ctrl+Q did not end the program cleanly")
    w, h, source = imaging.raw_rgb(os.path.join(folder, "a.png"))
    check(imaging.raw_rgb(result)[2] == imaging.adjusted(source, 17, 0, 0), "the save asked for before Ctrl+Q is wrong")
    with open(s.settings_file(), "rb") as f:
        check(b"redValue\x0017\x00" in f.read(), "the red value was not stored at Ctrl+Q")


def scenario(s):
    # A folder whose own name holds "_adjusted" lists its photos all the same.
    folder = os.path.join(s.home, "summer_adjusted")
    os.makedirs(folder)
    window = stepping(s, folder)
    preview_on_screen(s, window, folder)
    quit_during_batch(s, window, folder)
    quit_with_a_save_pending(s, folder)


if __name__ == "__main__":
    harness.main(scenario)
