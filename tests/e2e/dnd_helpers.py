"""Mouse drags, peer windows and screen reads for the drag-and-drop scenario."""

import os
import shutil
import subprocess
import tempfile
import time

from harness import Failure
import gtk_peer

PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gtk_peer.py")


def xdotool(session, *args):
    session.run(["xdotool", *[str(a) for a in args]], check_rc=True)


def drag(session, start, end):
    """Drags with button 1 the way a hand does: press, a few small moves to
    pass the drag threshold, about twelve steps with short pauses, a wiggle
    over the target, a pause, release. A single jump starts no drag."""
    (x0, y0), (x1, y1) = start, end
    session.move_pointer(x0, y0)
    time.sleep(0.15)
    xdotool(session, "mousedown", "1")
    time.sleep(0.15)
    for d in (3, 6, 10, 15):
        xdotool(session, "mousemove", x0 + d, y0 + d)
        time.sleep(0.06)
    steps = 12
    for i in range(1, steps + 1):
        xdotool(session, "mousemove", x0 + (x1 - x0) * i // steps, y0 + (y1 - y0) * i // steps)
        time.sleep(0.1)
    for dx, dy in ((4, 0), (0, 4), (-4, 0), (0, -4), (0, 0)):
        xdotool(session, "mousemove", x1 + dx, y1 + dy)
        time.sleep(0.08)
    time.sleep(0.4)
    xdotool(session, "mouseup", "1")


class Peer:
    """One GTK window from gtk_peer.py, placed at a given screen position."""

    def __init__(self, session, mode, title, *args):
        self.session = session
        self.title = title
        self.log_path = os.path.join(session.artifacts, f"{session.name}-{title}.stderr")
        self.stderr = open(self.log_path, "w")
        self.proc = subprocess.Popen(["/usr/bin/python3", PEER, mode, title, *args], env=session.env(),
                                     stdout=self.stderr, stderr=subprocess.STDOUT)
        self.window = session.find_window(f"^{title}$")

    def place(self, x, y):
        xdotool(self.session, "windowmove", "--sync", self.window, x, y)
        # The window manager may shift it by its frame: read where it went.
        self.session.wait_for(lambda: self.session.geometry(self.window)["y"] >= y, 5, f"{self.title} did not move")
        return self.centre()

    def centre(self):
        g = self.session.geometry(self.window)
        return g["x"] + g["w"] // 2, g["y"] + g["h"] // 2

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Source(Peer):
    """Offers one file as text/uri-list; offer() changes which."""

    def __init__(self, session, title, quit_after_drag=False):
        self.folder = tempfile.mkdtemp(prefix="ochrella-e2e-source-")
        self.control = os.path.join(self.folder, "path")
        self.events = os.path.join(self.folder, "events.log")
        open(self.events, "w").close()
        open(self.control, "w").close()
        super().__init__(session, "source-once" if quit_after_drag else "source", title, self.control, self.events)

    def offer(self, path):
        with open(self.control, "w", encoding="utf-8") as f:
            f.write(path)

    def event_lines(self):
        with open(self.events) as f:
            return f.read().split()


def drop_from_quitting_source(session, title, path, target):
    """A GTK window offers path, is dragged onto target (a screen point) and
    closes as soon as its drag has ended, as a program that quits after
    handing a file over; the window manager then gives the focus back."""
    source = Source(session, title, quit_after_drag=True)
    try:
        source.place(60, 700)
        source.offer(path)
        drag(session, source.centre(), target)
        require(wait_until(lambda: source.proc.poll() is not None, 8, 0.02),
                f"{title} did not finish its drag (it saw {source.event_lines()})")
        require("data" in source.event_lines(), f"nothing asked {title} for the data: {source.event_lines()}")
    finally:
        source.close()


class Target(Peer):
    """Accepts text/uri-list drops; result(n) is what drop n delivered."""

    def __init__(self, session, title):
        self.folder = tempfile.mkdtemp(prefix="ochrella-e2e-target-")
        super().__init__(session, "target", title, self.folder)

    def result_path(self, n):
        return os.path.join(self.folder, f"result-{n}.json")

    def events(self):
        path = os.path.join(self.folder, "target.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [line.split()[0] for line in f if line.strip()]


class Screen:
    """Reads the session display's pixels through a helper process (much
    faster than a screenshot program under load)."""

    def __init__(self, session):
        self.proc = subprocess.Popen(["/usr/bin/python3", PEER, "screen"], env=session.env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def grab(self, x, y, w, h):
        """The screen's pixels in a rectangle, as a gtk_peer.Picture."""
        self.proc.stdin.write(f"{x} {y} {w} {h}\n".encode())
        self.proc.stdin.flush()
        header = self.proc.stdout.readline().split()
        if len(header) != 5:
            raise Failure("the screen reader stopped")
        width, height, channels, stride, length = (int(v) for v in header)
        if length == 0:
            raise Failure(f"cannot read the screen at {w}x{h}+{x}+{y}")
        data = self.proc.stdout.read(length)
        return gtk_peer.Picture(raw=(width, height, channels, stride, data))

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()


def close_to(actual, expected, tolerance):
    return all(abs(a - e) <= tolerance for a, e in zip(actual, expected))


def wait_until(predicate, timeout, interval=0.1):
    """Polls predicate; its last answer (falsy on time-out)."""
    end = time.time() + timeout
    while True:
        value = predicate()
        if value or time.time() >= end:
            return value
        time.sleep(interval)


def require(condition, message):
    if not condition:
        raise Failure(message)
