"""A camera photo as photographers have it: a JPEG and a PNG stored sideways
with EXIF Orientation 6, camera tags, GPS, XMP, IPTC, an EXIF thumbnail and an sRGB
ICC profile are dropped from a GTK program onto the before view, adjusted and
saved with s. Both views show the photo upright; the saved files are upright
(pixels and Orientation 1), hold the upright source's pixels shifted (PNG
exactly, JPEG within re-encoding error), list the source's tags in
`exiv2 -pa` except Orientation, the thumbnail and the dimensions, and carry
the ICC profile byte for byte."""

import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402

import harness
import imaging
from harness import check
import dnd_helpers as dnd
from steps import set_value_box, RED_VALUE_BOX
import test_drag_and_drop as drag_and_drop
from test_drag_and_drop import quadrant_points, BEFORE_VIEW, AFTER_VIEW

UPRIGHT = (300, 450)                 # the photo as seen; stored sideways as 450 x 300
RED = 20
SRGB_PROFILE = "/usr/share/color/icc/sRGB.icc"

# The upright photo's quadrants: top left, top right, bottom left, bottom right.
QUADRANTS = [(200, 40, 40), (40, 160, 60), (50, 60, 200), (220, 200, 30)]

# Entries that differ by design: which way up, the size, the thumbnail, and
# the offsets at which directories sit in the file.
DIFFER_BY_DESIGN = ("Exif.Image.Orientation", "Xmp.tiff.Orientation",
                    "Exif.Photo.PixelXDimension", "Exif.Photo.PixelYDimension",
                    "Exif.Image.ExifTag", "Exif.Image.GPSTag", "Exif.Photo.InteroperabilityTag")


def make_camera_photo(folder, name):
    """The upright picture turned a quarter anticlockwise, as a camera held
    upright stores it, with the metadata a camera and a photo manager write."""
    upright = os.path.join(folder, "upright.png")
    w, h = UPRIGHT
    tiles = [["-size", f"{w // 2}x{h // 2}", "xc:rgb({},{},{})".format(*c)] for c in QUADRANTS]
    subprocess.run(["convert", "(", *tiles[0], *tiles[1], "+append", ")",
                    "(", *tiles[2], *tiles[3], "+append", ")", "-append", upright], check=True)
    path = os.path.join(folder, name)
    subprocess.run(["convert", upright, "-rotate", "-90", "-strip", path], check=True)
    thumbnail = os.path.join(folder, "thumbnail.jpg")
    subprocess.run(["convert", upright, "-rotate", "-90", "-resize", "160x120", thumbnail], check=True)
    subprocess.run(["exiftool", "-q", "-q", "-overwrite_original",
                    "-Orientation#=6", "-Make=Canon", "-Model=Canon EOS 5D Mark IV",
                    "-DateTimeOriginal=2024:05:01 09:59:58", "-CreateDate=2024:05:01 09:59:58",
                    "-ExposureTime=1/250", "-FNumber=2.8", "-ISO=400", "-LensModel=EF24-70mm f/2.8L II USM",
                    "-ExifImageWidth=450", "-ExifImageHeight=300",
                    "-GPSLatitude=54.3233", "-GPSLatitudeRef=N", "-GPSLongitude=10.1228", "-GPSLongitudeRef=E",
                    "-IPTC:City=Kiel", "-XMP-dc:Title=Harbour at dawn", "-XMP-dc:Creator=Ann Example", "-XMP-xmp:Rating=4",
                    "-ICC_Profile<=" + SRGB_PROFILE, "-ThumbnailImage<=" + thumbnail, path], check=True)
    return path


def exiv2_tags(path):
    """`exiv2 -pa` as {key: (type, count, value)}; the tool exits 253 for a
    file without metadata, which is not a failure here."""
    result = subprocess.run(["exiv2", "-pa", path], capture_output=True, text=True)
    tags = {}
    for line in result.stdout.splitlines():
        parts = line.split(None, 3)
        if len(parts) >= 3:
            tags[parts[0]] = tuple(parts[1:])
    return tags


def icc_profile(path):
    """The embedded profile as exiftool extracts it (not the program's library)."""
    return subprocess.run(["exiftool", "-b", "-ICC_Profile", path], capture_output=True, check=True).stdout


def shifted(colour):
    r, g, b = colour
    return (min(255, max(0, int(r + RED / 100.0 * 255.0))), g, b)


class App(drag_and_drop.App):
    """The program's main window, once it has settled at its default size."""

    def view_colours(self, view):
        x, y, w, h = self.rect(view)
        picture = self.screen.grab(self.x + x, self.y + y, w, h)
        return [picture.pixel(px, py) for px, py in quadrant_points(w, h, *UPRIGHT)]

    def view_shows(self, view, colours, tolerance=12):
        return all(dnd.close_to(a, e, tolerance) for a, e in zip(self.view_colours(view), colours))


def drop(app, source, path):
    """Drags the photo from the GTK window onto the before view; once more when
    the first drag did not get going. True once the before view shows it upright."""
    source.offer(path)
    for _attempt in range(2):
        dnd.drag(app.session, source.centre(), app.view_centre(BEFORE_VIEW))
        if dnd.wait_until(lambda: app.view_shows(BEFORE_VIEW, QUADRANTS), 6, 0.25):
            return
    raise harness.Failure(f"{os.path.basename(path)} is not shown upright: the before view shows "
                          f"{app.view_colours(BEFORE_VIEW)}, not {QUADRANTS}")


def check_saved(source, saved, codec):
    name = os.path.basename(saved)

    # Upright as stored, and told so: a viewer that applies the Orientation
    # (as GdkPixbuf does for image viewers) shows the same picture.
    sw, sh, result = imaging.raw_rgb(saved)
    check((sw, sh) == UPRIGHT, f"{name} is {sw} x {sh}, not {UPRIGHT[0]} x {UPRIGHT[1]}")
    shown = GdkPixbuf.Pixbuf.new_from_file(saved).apply_embedded_orientation()
    check((shown.get_width(), shown.get_height()) == UPRIGHT, f"a viewer shows {name} turned")

    # The upright source shifted: ImageMagick decodes the stored picture and
    # turns it a quarter clockwise, as Orientation 6 says.
    upright_source = os.path.join(os.path.dirname(saved), "reference-" + name + ".png")
    subprocess.run(["convert", source, "-rotate", "90", upright_source], check=True)
    _w, _h, reference = imaging.raw_rgb(upright_source)
    expected = imaging.adjusted(reference, RED, 0, 0)
    if codec == "png":
        check(result == expected, f"{name}: the pixels differ from the upright source shifted")
    else:
        # JPEG blurs the sharp colour edges between the quadrants; away from
        # them the colours stay within a few levels.
        differences = [abs(a - b) for a, b in zip(result, expected)]
        mean = sum(differences) / len(differences)
        w, h = UPRIGHT
        margin = 16
        inside = [differences[(y * w + x) * 3 + c] for y in range(h) for x in range(w) for c in range(3)
                  if min(abs(x - w // 2), abs(y - h // 2), x, y, w - 1 - x, h - 1 - y) >= margin]
        check(mean < 1.5 and max(inside) <= 6,
              f"{name}: the pixels differ from the upright source shifted by {mean:.2f} on average, "
              f"{max(inside)} at most away from the edges")

    # The tags, but for what differs by design.
    before, after = exiv2_tags(source), exiv2_tags(saved)
    check("Exif.GPSInfo.GPSLatitude" in before and "Xmp.dc.title" in before and "Exif.Thumbnail.Compression" in before,
          f"the fixture lacks metadata: {sorted(before)}")

    def comparable(tags):
        return {k: v for k, v in tags.items() if k not in DIFFER_BY_DESIGN and not k.startswith("Exif.Thumbnail.")}
    missing = sorted(set(comparable(before).items()) - set(comparable(after).items()))
    added = sorted(set(comparable(after).items()) - set(comparable(before).items()))
    check(not missing and not added, f"{name}: tags lost {missing}, tags gained {added}")
    check(after.get("Exif.Image.Orientation", ("", "", ""))[2] == "top, left",
          f"{name}: Orientation is {after.get('Exif.Image.Orientation')}")
    check(after.get("Exif.Photo.PixelXDimension", ("", "", ""))[2] == str(UPRIGHT[0])
          and after.get("Exif.Photo.PixelYDimension", ("", "", ""))[2] == str(UPRIGHT[1]),
          f"{name}: the recorded size is not the saved one")
    check(after["Exif.Photo.PixelXDimension"][0] == before["Exif.Photo.PixelXDimension"][0],
          f"{name}: the recorded size changed its type")
    check(not any(k.startswith("Exif.Thumbnail.") for k in after), f"{name} still has the unadjusted thumbnail")

    with open(SRGB_PROFILE, "rb") as f:
        profile = f.read()
    check(icc_profile(source) == profile, "the fixture has no sRGB profile")
    check(icc_profile(saved) == profile, f"{name}: the ICC profile is not the source's byte for byte")


def scenario(s):
    photos = tempfile.mkdtemp(prefix="ochrella-e2e-camera-")
    source_peer = screen = None
    try:
        cases = [("camera.jpg", "jpeg"), ("camera.png", "png")]
        paths = {name: make_camera_photo(photos, name) for name, _codec in cases}

        screen = dnd.Screen(s)
        app = App(s, screen)
        source_peer = dnd.Source(s, "ochrella-camera-source")
        source_peer.place(40, 780)

        for n, (name, codec) in enumerate(cases):
            drop(app, source_peer, paths[name])
            if n == 0:
                set_value_box(s, app.window, RED_VALUE_BOX, RED)
            expected = [shifted(c) for c in QUADRANTS]
            check(dnd.wait_until(lambda: app.view_shows(AFTER_VIEW, expected), 5, 0.25),
                  f"{name}: the after view shows {app.view_colours(AFTER_VIEW)}, not {expected} upright")

            s.key(app.window, "s")
            stem, ext = os.path.splitext(name)
            saved = os.path.join(photos, f"{stem}_adjusted{ext}")
            check(dnd.wait_until(lambda: os.path.exists(saved), 10), f"{name}: s wrote no {saved}")
            s.screenshot(f"saved-{codec}")
            check_saved(paths[name], saved, codec)

        s.click_close_button(app.window)
        check(s.wait_exit(10) == 0, "the program did not end cleanly")
    finally:
        if screen:
            screen.close()
        if source_peer:
            source_peer.close()
        shutil.rmtree(photos, ignore_errors=True)


if __name__ == "__main__":
    harness.main(scenario)
