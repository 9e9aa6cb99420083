"""A GTK 3 program at the other end of a drag: run as
    gtk_peer.py source TITLE CONTROL_FILE LOG
        a window offering, as text/uri-list, the file whose path CONTROL_FILE
        holds when the drop asks for the data;
    gtk_peer.py source-once TITLE CONTROL_FILE LOG
        the same, closing its window as soon as its drag has ended;
    gtk_peer.py screen
        reads the screen's pixels for the test (see run_screen);
    gtk_peer.py target TITLE RESULT_FOLDER
        a window accepting text/uri-list; for each drop it decodes the URIs,
        waits a little as a slow program would (the mouse button is up by
        then), copies the first file's bytes and writes result-N.json.
Both log what they see, one event a line, so the test can tell whether a drag
started at all. Also importable: decode_image reads PNG or JPEG with GdkPixbuf.
"""

import json
import os
import sys
import urllib.parse

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, GLib  # noqa: E402

URI_LIST = "text/uri-list"
SLOW_RECEIVER_MS = 400


class Picture:
    """Decoded pixels: pixel(x, y) gives (r, g, b)."""

    def __init__(self, pixbuf=None, raw=None):
        if pixbuf is not None:
            raw = (pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_n_channels(), pixbuf.get_rowstride(),
                   pixbuf.get_pixels())
        self.width, self.height, self.channels, self.stride, self.data = raw

    def pixel(self, x, y):
        i = y * self.stride + x * self.channels
        return tuple(self.data[i:i + 3])


def decode_image(path):
    return Picture(GdkPixbuf.Pixbuf.new_from_file(path))


def decode_bytes(data):
    loader = GdkPixbuf.PixbufLoader()
    loader.write(data)
    loader.close()
    return Picture(loader.get_pixbuf())


def save_image(path, width, height, colour_at, kind):
    """Writes a width x height RGB picture; colour_at(x, y) gives (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            row += bytes(colour_at(x, y))
        rows += row
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rows)), GdkPixbuf.Colorspace.RGB,
                                             False, 8, width, height, width * 3)
    if kind == "jpeg":
        pixbuf.savev(path, "jpeg", ["quality"], ["100"])
    else:
        pixbuf.savev(path, "png", [], [])


# ---------------------------------------------------------------- the windows
def _log(path, *words):
    with open(path, "a") as f:
        f.write(" ".join(str(w) for w in words) + "\n")


def run_source(title, control, log, quit_after_drag=False):
    from gi.repository import Gdk, Gtk

    window = Gtk.Window(title=title)
    window.set_default_size(200, 100)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)

    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new(URI_LIST, 0, 0)],
                        Gdk.DragAction.COPY)

    def on_get(widget, context, data, info, time):
        with open(control, encoding="utf-8") as f:
            path = f.read().strip()
        data.set_uris([GLib.filename_to_uri(path, None)])
        _log(log, "data")

    box.connect("drag-begin", lambda *a: _log(log, "begin"))
    box.connect("drag-data-get", on_get)
    def on_end(*_args):
        _log(log, "end")
        if quit_after_drag:
            window.destroy()

    box.connect("drag-end", on_end)
    box.connect("drag-failed", lambda w, c, result: _log(log, "failed", int(result)) or False)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


def run_target(title, folder):
    from gi.repository import Gdk, Gtk

    log = os.path.join(folder, "target.log")
    window = Gtk.Window(title=title)
    window.set_default_size(200, 100)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drop here"))
    window.add(area)

    area.drag_dest_set(Gtk.DestDefaults.MOTION | Gtk.DestDefaults.HIGHLIGHT,
                       [Gtk.TargetEntry.new(URI_LIST, 0, 0)], Gdk.DragAction.COPY)
    drops = {"count": 0}

    def on_motion(widget, context, x, y, time):
        _log(log, "motion")
        return False

    def on_drop(widget, context, x, y, time):
        _log(log, "drop")
        widget.drag_get_data(context, Gdk.Atom.intern(URI_LIST, False), time)
        return True

    def on_received(widget, context, x, y, data, info, time):
        raw = data.get_data().decode("utf-8", "replace")
        uris = [u for u in raw.replace("\r\n", "\n").split("\n") if u]
        _log(log, "received", len(uris))

        def read_and_finish():
            drops["count"] += 1
            n = drops["count"]
            result = {"raw": raw, "uris": uris}
            ok = False
            if uris:
                try:
                    path, _host = GLib.filename_from_uri(uris[0])
                    result["path"] = path
                    result["parsed_path"] = urllib.parse.unquote(urllib.parse.urlparse(uris[0]).path)
                    with open(path, "rb") as f:
                        content = f.read()
                    copy = os.path.join(folder, f"received-{n}.bin")
                    with open(copy, "wb") as f:
                        f.write(content)
                    result["copy"] = copy
                    result["size"] = len(content)
                    ok = True
                except Exception as e:  # reported to the test, which fails on it
                    result["error"] = repr(e)
            Gtk.drag_finish(context, ok, False, time)
            with open(os.path.join(folder, f"result-{n}.json.tmp"), "w") as f:
                json.dump(result, f)
            os.rename(os.path.join(folder, f"result-{n}.json.tmp"), os.path.join(folder, f"result-{n}.json"))
            _log(log, "finished", n, ok)
            return False

        GLib.timeout_add(SLOW_RECEIVER_MS, read_and_finish)

    area.connect("drag-motion", on_motion)
    area.connect("drag-drop", on_drop)
    area.connect("drag-data-received", on_received)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


def run_screen():
    """Answers requests "x y w h" on stdin with the screen's pixels there:
    a line "w h channels stride length", then the bytes."""
    from gi.repository import Gdk

    root = Gdk.get_default_root_window()
    out = sys.stdout.buffer
    for line in sys.stdin:
        x, y, w, h = (int(v) for v in line.split())
        pixbuf = Gdk.pixbuf_get_from_window(root, x, y, w, h)
        data = pixbuf.get_pixels() if pixbuf else b""
        if pixbuf:
            out.write(f"{w} {h} {pixbuf.get_n_channels()} {pixbuf.get_rowstride()} {len(data)}\n".encode())
        else:
            out.write(b"0 0 0 0 0\n")
        out.write(data)
        out.flush()


if __name__ == "__main__":
    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    if sys.argv[1] in ("source", "source-once"):
        run_source(sys.argv[2], sys.argv[3], sys.argv[4], quit_after_drag=sys.argv[1] == "source-once")
    elif sys.argv[1] == "target":
        run_target(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "screen":
        run_screen()
    else:
        sys.exit(f"unknown mode {sys.argv[1]}")
