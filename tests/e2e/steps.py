"""Steps shared by the scenarios."""
import os
import time

import harness

# The sliders' value boxes, by the names the program's layout gives them.
RED_VALUE_BOX, GREEN_VALUE_BOX, BLUE_VALUE_BOX = "redValueBox", "greenValueBox", "blueValueBox"


def content_point(s, window, x, y):
    """A point in the panel's coordinates (below the menu bar), on the screen."""
    g = s.geometry(window)
    px, py, _, _ = s.layout(window).panel
    return g["x"] + px + x, g["y"] + py + y


def control(s, window, name):
    """A control's bounds in the panel's coordinates, as the program laid it out."""
    return s.layout(window)[name]


def control_centre(s, window, name):
    """The screen point at a control's centre."""
    x, y, w, h = control(s, window, name)
    return content_point(s, window, x + w // 2, y + h // 2)


def photo_point_in_view(view, photo_size, x, y):
    """Where a photo's pixel (x, y) shows in a view (fitted and centred), in
    the panel's coordinates; photo_size is (width, height)."""
    width, height = photo_size
    scale = min(view[2] / width, view[3] / height)
    left = view[0] + (view[2] - width * scale) / 2
    top = view[1] + (view[3] - height * scale) / 2
    return round(left + x * scale), round(top + y * scale)


def neutral_spot(s, window):
    """A point that no control takes a click on: the corner of the value
    boxes' help text below its last line, where a click only moves the
    keyboard focus back to the panel."""
    x, y, w, h = control(s, window, "valueBoxHelpLabel")
    return content_point(s, window, x + w - 10, y + h - 10)


def open_with_dialog(s, window, path, use_zenity):
    s.focus(window)
    s.key(window, "ctrl+o")
    dialog = s.find_window("Choose an image to adjust", timeout=20)
    s.focus(dialog)
    if use_zenity:
        s.run(["xdotool", "key", "--clearmodifiers", "ctrl+l"])
        time.sleep(0.3)
        s.run(["xdotool", "type", "--delay", "20", path])
        time.sleep(0.3)
        s.run(["xdotool", "key", "Return"])
        try:
            s.window_gone("Choose an image to adjust", timeout=3)
        except harness.Failure:
            s.run(["xdotool", "key", "Return"])  # a completion popup took the first one
    else:
        # The framework's own dialog: click its file name box, replace the text.
        g = s.geometry(dialog)
        s.click(g["x"] + int(g["w"] * 0.55), g["y"] + g["h"] - 62)
        time.sleep(0.2)
        s.run(["xdotool", "key", "ctrl+a"])
        s.run(["xdotool", "type", "--delay", "20", path])
        time.sleep(0.2)
        s.run(["xdotool", "key", "Return"])      # navigates to the folder
        time.sleep(0.5)
        s.run(["xdotool", "key", "Return"])      # accepts the file
    s.window_gone("Choose an image to adjust", timeout=10)


def wait_for_file(path, timeout=10):
    """Files are moved into place whole: once the name is there, so is the content."""
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path):
            return
        time.sleep(0.05)
    raise harness.Failure(f"{path} was not written")


def value_box_is_editing(s, window, name):
    """An edited value box ("red", "green" or "blue") wears a light blue
    outline; a resting one a grey one."""
    x, y, w, h = control(s, window, name + "ValueBox")
    sx, sy = content_point(s, window, x, y)
    path = os.path.join(s.artifacts, f"{s.name}-value-box.png")
    s.run(["import", "-window", "root", "-crop", f"{w}x{h}+{sx}+{sy}", "+repage", path], check_rc=True)
    import imaging
    _, _, data = imaging.raw_rgb(path)
    bluish = sum(1 for i in range(0, len(data), 3) if data[i + 2] > data[i] + 40 and data[i + 2] > 150)
    return bluish > w  # at least a side's worth of outline


def wait_for_editing(s, window, name, editing=True):
    s.wait_for(lambda: value_box_is_editing(s, window, name) == editing, 10,
               f"the {name} value box is {'not ' if editing else ''}being edited")


def set_value_box(s, window, box, value):
    """Types a value into a slider's value box (RED_VALUE_BOX, ...), then
    clicks the panel so that the keys go back to it."""
    name = box[:-len("ValueBox")]
    s.click(*control_centre(s, window, box))
    wait_for_editing(s, window, name)
    s.run(["xdotool", "key", "ctrl+a"])
    s.run(["xdotool", "type", "--", str(value)])
    s.run(["xdotool", "key", "Return"])
    s.click(*neutral_spot(s, window))
    wait_for_editing(s, window, name, editing=False)


def before_view_sample(s, window):
    """Raw RGB bytes of a 200 x 12 strip across the middle of the before
    view, near its top: above the hint text in the view's centre."""
    vx, vy, vw, _ = control(s, window, "beforeImageView")
    x, y = content_point(s, window, vx + (vw - 200) // 2, vy + 18)
    path = os.path.join(s.artifacts, f"{s.name}-probe.png")
    s.run(["import", "-window", "root", "-crop", f"200x12+{x}+{y}", "+repage", path], check_rc=True)
    import imaging
    return imaging.raw_rgb(path)[2]


def wait_for_before_view(s, window, previous=None, timeout=15):
    """Waits until the before view shows an image (and, given previous, a different one)."""
    def shown():
        sample = before_view_sample(s, window)
        has_image = any(b != 255 for b in sample)
        return sample if has_image and sample != previous else None
    return s.wait_for(shown, timeout, "the before view did not show the image")
