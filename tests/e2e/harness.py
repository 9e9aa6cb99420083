"""Drives the real Ochrella binary as a user would: a private Xvfb display
with openbox, a temporary HOME, xdotool for keys and mouse, screenshots with
ImageMagick's import. Scenarios import this module."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


class Layout:
    """Where the program put the main window's controls, as its layout dump
    says (LayoutDump: OCHRELLA_LAYOUT_DUMP names the file): the panel's place
    in the window's client area, and each control's bounds in the panel, all
    (x, y, width, height)."""

    def __init__(self, dump):
        wx, wy, _, _ = dump["window"]
        px, py, pw, ph = dump["panel"]
        self.window_size = tuple(dump["window"][2:])
        self.panel = (px - wx, py - wy, pw, ph)
        self.controls = {name: (x - px, y - py, w, h) for name, (x, y, w, h) in dump["controls"].items()}

    def __getitem__(self, name):
        return self.controls[name]


class Session:
    def __init__(self, binary, name, slow_window_manager=False, screen="1440x900"):
        self.binary = os.path.abspath(binary)
        self.screen = screen   # the display's size, as Xvfb takes it
        self.name = name
        self.slow_window_manager = slow_window_manager
        self.home = tempfile.mkdtemp(prefix="ochrella-e2e-home-")
        self.artifacts = os.environ.get("OCHRELLA_ARTIFACTS", os.path.join(tempfile.gettempdir(), "ochrella-e2e"))
        os.makedirs(self.artifacts, exist_ok=True)
        self.xvfb = None
        self.wm = None
        self.app = None
        self.display = None
        self.app_path_override = None
        self.layout_folder = tempfile.mkdtemp(prefix="ochrella-e2e-layout-")
        self.layout_file = os.path.join(self.layout_folder, "layout.json")

    # ------------------------------------------------------------------ setup
    def __enter__(self):
        try:
            self.start_display()
        except BaseException:
            self.__exit__(None, None, None)   # no server or window manager left behind
            raise
        return self

    def __exit__(self, *exc):
        self.stop_app()
        for proc in (self.wm, self.xvfb):
            if proc and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        shutil.rmtree(self.home, ignore_errors=True)
        shutil.rmtree(self.layout_folder, ignore_errors=True)
        return False

    def env(self):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env["HOME"] = self.home
        env["GSETTINGS_BACKEND"] = "memory"
        env.pop("XDG_CONFIG_HOME", None)
        return env

    def start_display(self):
        # The server picks a free display number itself and reports it: no race
        # with another suite, or with a server still shutting down, over a number.
        read_end, write_end = os.pipe()
        self.xvfb_log_path = os.path.join(self.artifacts, f"{self.name}-xvfb.log")
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.screen}x24",
                                      "-nolisten", "tcp", "-noreset"], pass_fds=(write_end,),
                                     stdout=subprocess.DEVNULL, stderr=open(self.xvfb_log_path, "w"))
        os.close(write_end)
        with os.fdopen(read_end) as reported:
            number = reported.readline().strip()
        check(number.isdigit(), f"Xvfb did not start (exit status {self.xvfb.poll()})")
        self.display = f":{number}"
        # Reported means listening; answering can take a moment more. Without
        # -noreset the server resets when this first client leaves, and a
        # client connecting during the reset is refused.
        self.wait_for(lambda: subprocess.run(["xdpyinfo"], env=self.env(), stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL).returncode == 0,
                      20, f"Xvfb on {self.display} does not answer")
        wm_log_path = os.path.join(self.artifacts, f"{self.name}-openbox.log")
        self.wm_log = open(wm_log_path, "w")
        wm_env = self.env()
        if self.slow_window_manager:
            wm_env["LD_PRELOAD"] = self.slow_window_manager_library()
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=wm_env,
                                   stdout=self.wm_log, stderr=subprocess.STDOUT)

        def wm_ready():
            if self.wm.poll() is not None:
                with open(wm_log_path) as f:
                    raise Failure(f"openbox exited with {self.wm.poll()} on {self.display} (Xvfb: {self.xvfb.poll()}, "
                                  f"{open(self.xvfb_log_path).read()[-300:]}): {f.read()[-500:]}")
            return "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        self.wait_for(wm_ready, 20, "openbox did not start")
        if self.slow_window_manager:
            with open(f"/proc/{self.wm.pid}/maps") as maps:
                check(wm_env["LD_PRELOAD"] in maps.read(), "openbox runs without the library that slows it down")

    def slow_window_manager_library(self):
        """The library that makes openbox pause each time it lets go of the
        display (tests/e2e/slow_window_manager.cpp), built beside the tests."""
        path = os.environ.get("OCHRELLA_SLOW_WM") or os.path.join(os.path.dirname(self.binary), "tests",
                                                                   "libochrella_slow_wm.so")
        check(os.path.exists(path), f"{path} is missing: build the tests first")
        return path

    # ---------------------------------------------------------------- helpers
    def run(self, args, check_rc=False):
        result = subprocess.run(args, env=self.env(), capture_output=True, text=True)
        if check_rc and result.returncode != 0:
            raise Failure(f"{args} failed: {result.stderr}")
        return result.stdout

    @staticmethod
    def wait_for(predicate, timeout, message):
        end = time.time() + timeout
        while time.time() < end:
            value = predicate()
            if value:
                return value
            time.sleep(0.05)
        raise Failure(message)

    def start_app(self, *args, watch_seconds=0):
        """Starts the program and returns its main window. With watch_seconds,
        every visible window named Ochrella from the start until that long
        after the first showed is recorded in self.windows_seen, looked for
        as often as xdotool can."""
        self.app_log = open(os.path.join(self.artifacts, f"{self.name}.log"), "w")
        env = self.env()
        if self.app_path_override is not None:
            env["PATH"] = self.app_path_override
        # Each start writes its own layout: none of an earlier run is read.
        if os.path.exists(self.layout_file):
            os.remove(self.layout_file)
        env["OCHRELLA_LAYOUT_DUMP"] = self.layout_file
        self.app = subprocess.Popen([self.binary, *args], env=env, stdout=self.app_log, stderr=subprocess.STDOUT)
        self.windows_seen = []
        # What each was when first seen (its process, size, parent), so that a
        # second window says where it came from.
        self.windows_seen_details = {}
        # Until watch_seconds after the first one shows (a sanitizer build starts slowly).
        give_up, end = time.time() + 30, None
        while watch_seconds and time.time() < (end or give_up):
            for w in self.run(["xdotool", "search", "--onlyvisible", "--name", "^Ochrella$"]).split():
                if w not in self.windows_seen:
                    self.windows_seen.append(w)
                    self.windows_seen_details[w] = " ".join(
                        (self.run(["xprop", "-id", w, "_NET_WM_PID", "WM_CLASS"]) + " "
                         + self.run(["xwininfo", "-id", w, "-children"])).split())[:400]
                    end = end or time.time() + watch_seconds
        # The final main window is at least the panel's size; a slow start (a
        # sanitizer build) may show it only after a while.
        return self.find_window("^Ochrella$", min_size=(1030, 515))

    def stop_app(self):
        if self.app and self.app.poll() is None:
            self.app.send_signal(signal.SIGKILL)
            self.app.wait()

    def wait_exit(self, timeout=10):
        try:
            return self.app.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end")

    def find_window(self, pattern, timeout=15, min_size=(2, 1)):
        """A visible window whose name matches and which is at least min_size,
        once it has stayed the same for a moment (the framework may replace a
        window right after showing it)."""
        def big_enough(window):
            g = self.geometry(window)
            return g.get("w", 0) >= min_size[0] and g.get("h", 0) >= min_size[1]

        def search():
            out = [w for w in self.run(["xdotool", "search", "--onlyvisible", "--name", pattern]).split()
                   if big_enough(w)]
            return out[-1] if out else None

        end = time.time() + timeout
        while True:
            first = self.wait_for(search, max(0.1, end - time.time()), f"no window named {pattern}")
            time.sleep(0.4)
            if search() == first:
                return first
            if time.time() > end:
                raise Failure(f"window {pattern} did not settle")

    def layout(self, window, timeout=10):
        """The program's own layout of the main window, once its dump is of
        the window's present size (the file is put in place whole, after
        each change)."""
        def current():
            g = self.geometry(window)
            try:
                with open(self.layout_file) as f:
                    layout = Layout(json.load(f))
            except (OSError, ValueError):
                return None
            return layout if layout.window_size == (g.get("w"), g.get("h")) else None
        return self.wait_for(current, timeout, f"the program wrote no layout for its window's size ({self.layout_file})")

    def window_gone(self, pattern, timeout=10):
        self.wait_for(lambda: not self.run(["xdotool", "search", "--onlyvisible", "--name", pattern]).split(),
                      timeout, f"window {pattern} still there")

    def geometry(self, window):
        """Client area position and size of a window, in root coordinates."""
        out = self.run(["xwininfo", "-id", window])
        values = {}
        for line in out.splitlines():
            line = line.strip()
            for key, label in (("x", "Absolute upper-left X:"), ("y", "Absolute upper-left Y:"),
                               ("w", "Width:"), ("h", "Height:")):
                if line.startswith(label):
                    values[key] = int(line.split(":")[1])
        return values

    def settled_geometry(self, window, timeout=10):
        """The window's geometry once the window manager has framed it and it
        has stopped moving (the program places a window again once it knows
        the frame's size)."""
        end = time.time() + timeout
        last = None
        while time.time() < end:
            framed = "=" in self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"])
            g = self.geometry(window)
            if framed and g == last:
                return g
            last = g
            time.sleep(0.2)
        raise Failure(f"window {window} did not settle: {last}")

    def frame_extents(self, window):
        out = self.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"])
        if "=" not in out:
            return (0, 0, 0, 0)
        left, right, top, bottom = (int(v) for v in out.split("=")[1].split(","))
        return left, right, top, bottom

    def screenshot(self, label):
        path = os.path.join(self.artifacts, f"{self.name}-{label}.png")
        self.run(["import", "-window", "root", path], check_rc=True)
        return path

    def key(self, window, *keys):
        """Real key presses (XTEST) into the window, after giving it the focus."""
        self.focus(window)
        self.run(["xdotool", "key", "--clearmodifiers", *keys], check_rc=True)

    def focus(self, window):
        """Gives the window the input focus and waits until it has it."""
        self.run(["xdotool", "windowactivate", "--sync", window])
        self.run(["xdotool", "windowfocus", "--sync", window])
        # The window manager's active window: the program itself may pass the X
        # input focus on to a child window of its own.
        self.wait_for(lambda: self.run(["xdotool", "getactivewindow"]).strip() == window, 10,
                      f"window {window} did not get the focus")
        time.sleep(0.15)   # let the program see its focus event before the keys come

    def move_pointer(self, x, y):
        """Moves the pointer and waits until it is there. "mousemove --sync"
        waits for a movement, which never comes when the pointer is there
        already (a second click on the same spot); then it steps one pixel
        aside first, so that the window under it sees the pointer arrive, as
        it would from a hand (a window that appeared under a resting pointer
        has had no movement to go by)."""
        here = self.run(["xdotool", "getmouselocation", "--shell"])
        if f"X={x}\nY={y}\n" in here:
            self.run(["xdotool", "mousemove", "--sync", str(x + 1), str(y)], check_rc=True)
        self.run(["xdotool", "mousemove", "--sync", str(x), str(y)], check_rc=True)

    def click(self, x, y, button=1, holding=None):
        """A click; with holding (e.g. "shift"), that key is held down over it."""
        self.move_pointer(x, y)
        if holding:
            self.run(["xdotool", "keydown", holding], check_rc=True)
        try:
            self.run(["xdotool", "click", str(button)], check_rc=True)
        finally:
            if holding:
                self.run(["xdotool", "keyup", holding], check_rc=True)

    def click_close_button(self, window):
        """Clicks the close button that the window manager draws in the title bar."""
        g = self.geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        check(top > 0, "the window has no title bar")
        # openbox's default layout puts the close button last, at the right end.
        x = g["x"] + g["w"] + right - top // 2 - 2
        y = g["y"] - top // 2
        self.click(x, y)

    def settings_file(self):
        return os.path.join(self.home, ".Ochrella", "Ochrella.settings")


def main(scenario, **session_options):
    if len(sys.argv) < 2:
        print("usage: scenario.py path/to/Ochrella", file=sys.stderr)
        sys.exit(2)
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    try:
        with Session(sys.argv[1], name, **session_options) as session:
            try:
                scenario(session)
            except Failure:
                try:
                    print("screen at the failure:", session.screenshot("failure"), file=sys.stderr)
                except Exception:
                    pass
                raise
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    print("passed")
