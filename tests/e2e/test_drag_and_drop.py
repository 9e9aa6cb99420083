"""Drag and drop with another program, for real: a GTK 3 window drops photos
onto the before view, and the after view's adjusted image is dragged onto a
GTK 3 window, which must receive a readable file holding the adjusted pixels,
under names with '%', spaces and non-ASCII letters. The file must be gone once
the drag has finished, and the program's private drag folder at quit."""

import json
import os
import shutil
import stat
import sys
import tempfile
import threading
import time

import harness
from harness import check
import dnd_helpers as dnd
import gtk_peer

# The controls, by the names the program's layout gives them.
BEFORE_VIEW, AFTER_VIEW, RED_VALUE_BOX = "beforeImageView", "afterImageView", "redValueBox"
MAIN_WINDOW_SIZE = (1030, 539)        # the main window at its first start, menu bar included
PHOTO_SIZE = (640, 400)
RED = 20                              # the red slider's value for the whole scenario

# name, codec, the four quadrant colours (top left, top right, bottom left, bottom right)
PHOTOS = [
    ("photo.png", "png", [(100, 100, 100), (250, 0, 128), (1, 200, 128), (30, 60, 90)]),
    ("photo 50%.jpg", "jpeg", [(180, 40, 40), (40, 160, 60), (60, 60, 200), (220, 200, 20)]),
    ("été.jpg", "jpeg", [(20, 120, 200), (200, 120, 20), (120, 20, 200), (90, 90, 20)]),
]


def tolerance(codec):
    # JPEG is decoded and written again by the program, then decoded here.
    return 10 if codec == "jpeg" else 2


def adjusted(colour):
    offset = RED / 100.0 * 255.0
    r, g, b = colour
    return (min(255, max(0, int(r + offset))), g, b)


def fitted_size(w, h, box_w, box_h):
    """The size the after view reduces a picture to."""
    if w > box_w or h > box_h:
        s = max(h / box_h, w / box_w)
        return int(w / s), int(h / s)
    return w, h


def quadrant_points(rect_w, rect_h, image_w, image_h):
    """Centres of the picture's four quadrants when it is drawn fitted and centred in a rect."""
    scale = min(rect_w / image_w, rect_h / image_h)
    dw, dh = image_w * scale, image_h * scale
    ox, oy = (rect_w - dw) / 2, (rect_h - dh) / 2
    return [(int(ox + dw * fx), int(oy + dh * fy)) for fy in (0.25, 0.75) for fx in (0.25, 0.75)]


class App:
    def __init__(self, session, screen):
        self.session = session
        self.screen = screen
        session.start_app()
        # The program may show a short-lived window under the same name first,
        # and the main window is mapped before it is centred: wait for the
        # 1030 x 539 window to stay put.
        last = {}

        def settled():
            nonlocal last
            ids = session.run(["xdotool", "search", "--onlyvisible", "--name", "^Ochrella$"]).split()
            found = {w: session.geometry(w) for w in ids}
            main = [(w, g) for w, g in found.items() if (g.get("w"), g.get("h")) == MAIN_WINDOW_SIZE]
            steady = len(main) == 1 and main == last
            last = main
            return steady
        check(dnd.wait_until(settled, 15, 0.3), f"the main window did not settle: {last}")
        self.window = last[0][0]

    def geometry(self):
        rc = self.session.app.poll()
        check(rc is None, f"the program ended with {rc}")
        g = self.session.geometry(self.window)
        check("x" in g and "y" in g, "the main window is gone")
        return g

    @property
    def x(self):
        """The panel's left on screen."""
        return self.geometry()["x"] + self.session.layout(self.window).panel[0]

    @property
    def y(self):
        """The panel's top on screen, below the menu bar."""
        return self.geometry()["y"] + self.session.layout(self.window).panel[1]

    def rect(self, name):
        """A control's bounds in the panel, as the program laid it out."""
        return self.session.layout(self.window)[name]

    def at(self, panel_x, panel_y):
        return self.x + panel_x, self.y + panel_y

    def centre(self, name):
        x, y, w, h = self.rect(name)
        return self.at(x + w // 2, y + h // 2)

    def view_centre(self, view):
        return self.centre(view)

    def view_colours(self, view):
        """The colours at the quadrant centres of a photo shown in a view."""
        x, y, w, h = self.rect(view)
        picture = self.screen.grab(self.x + x, self.y + y, w, h)
        return [picture.pixel(px, py) for px, py in quadrant_points(w, h, *PHOTO_SIZE)]

    def view_shows(self, view, colours, tol):
        return all(dnd.close_to(a, e, tol) for a, e in zip(self.view_colours(view), colours))


def drop_photo(app, source, path, colours, tol):
    """Drags a photo from the GTK window onto the before view; retried once
    when the first drag did not get going."""
    source.offer(path)
    for attempt in range(2):
        dnd.drag(app.session, source.centre(), app.view_centre(BEFORE_VIEW))
        if dnd.wait_until(lambda: app.view_shows(BEFORE_VIEW, colours, tol), 6, 0.25):
            return attempt
        print(f"the drop of {path} did not arrive (source saw {source.event_lines()}); dragging again", file=sys.stderr)
    raise harness.Failure(f"dropping {path} did not show it; before view shows {app.view_colours(BEFORE_VIEW)}, "
                          f"source saw {source.event_lines()}")


def drag_out(app, target, n):
    """Drags the after view onto the GTK window; returns what drop n delivered.
    Retried once when no drop reached the target."""
    for attempt in range(2):
        drops_before = target.events().count("drop")
        dnd.drag(app.session, app.view_centre(AFTER_VIEW), target.centre())
        if dnd.wait_until(lambda: os.path.exists(target.result_path(n)), 6):
            with open(target.result_path(n)) as f:
                return json.load(f)
        if target.events().count("drop") > drops_before:
            raise harness.Failure(f"the target got a drop but no data: {target.events()}")
        print(f"no drop reached the target (it saw {target.events()}); dragging again", file=sys.stderr)
    raise harness.Failure(f"no drop reached the target; it saw {target.events()}")


def wait_for_deletion(app, path):
    """The file goes when the program hears that the drop has finished. The
    framework's X11 event loop can leave that message in Xlib's queue, unread
    until the next event reaches the window (a repaint's round trip pulled it
    off the connection): then it is read at the next mouse movement, which the
    test supplies if needed, and says so."""
    if dnd.wait_until(lambda: not os.path.exists(path), 3):
        return True
    print(f"{os.path.basename(path)} still there 3 s after the drop; moving the mouse over the program", file=sys.stderr)
    x, y = app.centre("keysHelpLabel")
    for dx in (0, 5, 10):
        dnd.xdotool(app.session, "mousemove", x + dx, y)
        time.sleep(0.1)
    return dnd.wait_until(lambda: not os.path.exists(path), 5)


class FolderWatch:
    """Notes, from a thread of its own, every file name that shows up in a
    folder while it runs (a drag file lives only as long as its drag)."""

    def __init__(self, folder):
        self.folder = folder
        self.seen = set()
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        while self.running:
            self.seen.update(os.listdir(self.folder))
            time.sleep(0.01)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()
        return False


def set_red_slider(app, value):
    """Types a value into the red slider's value box, as a user can."""
    x, y = app.centre(RED_VALUE_BOX)
    app.session.click(x, y)
    time.sleep(0.3)
    dnd.xdotool(app.session, "key", "--clearmodifiers", "ctrl+a")
    dnd.xdotool(app.session, "type", "--delay", "60", str(value))
    dnd.xdotool(app.session, "key", "Return")


def scenario(s):
    photos_dir = tempfile.mkdtemp(prefix="ochrella-e2e-photos-")
    source = target = screen = None
    try:
        w, h = PHOTO_SIZE
        for name, codec, colours in PHOTOS:
            gtk_peer.save_image(os.path.join(photos_dir, name), w, h,
                                lambda x, y, c=colours: c[(2 if y >= h // 2 else 0) + (1 if x >= w // 2 else 0)], codec)

        screen = dnd.Screen(s)
        app = App(s, screen)
        source = dnd.Source(s, "ochrella-dnd-source")
        target = dnd.Target(s, "ochrella-dnd-target")
        source.place(40, 780)
        target.place(1180, 780)

        drag_folder = None
        for n, (name, codec, colours) in enumerate(PHOTOS, start=1):
            tol = tolerance(codec)
            path = os.path.join(photos_dir, name)

            # (1) A drop from a GTK program loads the photo into the before view.
            drop_photo(app, source, path, colours, tol)
            expected = [adjusted(c) for c in colours]

            if n == 1:
                set_red_slider(app, RED)
            check(dnd.wait_until(lambda: app.view_shows(AFTER_VIEW, expected, tol), 5, 0.25),
                  f"{name}: the after view shows {app.view_colours(AFTER_VIEW)}, not {expected}")

            # (2) Dragging the after view out delivers the adjusted picture as a file.
            result = drag_out(app, target, n)
            check("error" not in result, f"{name}: the target could not read the file: {result}")

            stem, ext = os.path.splitext(name)
            received = result["path"]
            check(os.path.basename(received) == f"{stem}_adjusted{ext}",
                  f"{name}: the target received {received!r} (URI {result['uris']})")
            check(result["parsed_path"] == received, f"{name}: the URI is not percent-encoded: {result['uris']}")
            check(len(result["uris"]) == 1, f"{name}: the drag offered {result['uris']}")

            folder = os.path.dirname(received)
            check(os.path.basename(folder).startswith("ochrella-drag-"), f"{name}: written to {folder}")
            check(os.path.dirname(folder) == os.environ.get("TMPDIR", "/tmp").rstrip("/"),
                  f"{name}: the drag folder {folder} is not in the temporary folder")
            mode = stat.S_IMODE(os.stat(folder).st_mode)
            check(mode == 0o700, f"{name}: the drag folder has mode {oct(mode)}")
            check(drag_folder in (None, folder), "each drag used another folder")
            drag_folder = folder

            with open(result["copy"], "rb") as f:
                picture = gtk_peer.decode_bytes(f.read())
            want_w, want_h = fitted_size(w, h, *app.rect(AFTER_VIEW)[2:])
            check((picture.width, picture.height) == (want_w, want_h),
                  f"{name}: the file holds {picture.width} x {picture.height}, not {want_w} x {want_h}")
            got = [picture.pixel(x, y) for x, y in quadrant_points(want_w, want_h, want_w, want_h)]
            check(all(dnd.close_to(a, e, tol) for a, e in zip(got, expected)),
                  f"{name}: the file's pixels are {got}, not {expected}")

            check(wait_for_deletion(app, received), f"{name}: the drag file is still there after the drop finished")

        # The after view dropped on the before view is not taken as a new
        # current image (its file is gone as soon as the drag ends).
        last_name, last_codec, last_colours = PHOTOS[-1]
        with FolderWatch(drag_folder) as watch:
            dnd.drag(s, app.view_centre(AFTER_VIEW), app.view_centre(BEFORE_VIEW))
            check(dnd.wait_until(lambda: watch.seen and not os.listdir(drag_folder), 5),
                  f"the drag file was never written or is left after a drop on the program itself: "
                  f"seen {watch.seen}, left {os.listdir(drag_folder)}")
        # The file goes once the drop has been handled; a drop that were taken
        # would load two queued messages later: a moment for those, since
        # what is checked here is that nothing happens.
        time.sleep(0.5)
        check(app.view_shows(BEFORE_VIEW, last_colours, tolerance(last_codec)),
              f"dropping the after view on the before view changed it: {app.view_colours(BEFORE_VIEW)}")

        # A plain click writes the file on the press and deletes it on the release.
        x, y = app.view_centre(AFTER_VIEW)
        s.move_pointer(x, y)
        dnd.xdotool(s, "mousedown", "1")
        written = dnd.wait_until(lambda: os.listdir(drag_folder), 5, 0.02)
        dnd.xdotool(s, "mouseup", "1")
        check(written, "pressing the after view wrote no drag file")
        check(dnd.wait_until(lambda: not os.listdir(drag_folder), 5, 0.02), f"a click left {os.listdir(drag_folder)}")

        # The drags leave the keyboard focus with the panel: an arrow key
        # steps to another photo of the folder.
        def shows_another_photo():
            return any(app.view_shows(BEFORE_VIEW, colours, tolerance(codec))
                       for _name, codec, colours in PHOTOS[:-1])
        dnd.xdotool(s, "key", "Right")
        if not dnd.wait_until(shows_another_photo, 2, 0.25):
            dnd.xdotool(s, "key", "Left")     # the last photo may be the folder's last
        check(dnd.wait_until(shows_another_photo, 5, 0.25),
              f"the arrow keys did not step through the folder after the drags: {app.view_colours(BEFORE_VIEW)}")

        s.screenshot("after-drags")

        # Quitting removes the private folder.
        s.click_close_button(app.window)
        rc = s.wait_exit(10)
        check(rc == 0, f"the program ended with {rc}")
        check(not os.path.exists(drag_folder), f"the drag folder {drag_folder} is left after quitting")
    finally:
        if screen:
            screen.close()
        for peer in (source, target):
            if peer:
                peer.close()
        shutil.rmtree(photos_dir, ignore_errors=True)


if __name__ == "__main__":
    harness.main(scenario)
