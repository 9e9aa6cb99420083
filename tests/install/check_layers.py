#!/usr/bin/env python3
"""ochrella-cli stays out of the windowing layer: no windowing module's
classes are linked into it and it needs no X or GTK library, so that it
runs on a cluster's node with no display libraries at all.

usage: check_layers.py OCHRELLA_CLI OCHRELLA"""
import subprocess
import sys

# Classes that only the framework's windowing modules define.
WINDOWING_CLASSES = ("juce::Component::", "juce::Desktop::", "juce::ComponentPeer::", "juce::XWindowSystem::")
DISPLAY_LIBRARIES = ("libX11", "libXext", "libgtk", "libgdk", "libwebkit")


def linked_classes(binary):
    symbols = subprocess.run(["nm", "-C", binary], check=True, capture_output=True, text=True).stdout
    return {name for name in WINDOWING_CLASSES if name in symbols}


def display_libraries(binary):
    needed = subprocess.run(["ldd", binary], check=True, capture_output=True, text=True).stdout
    return {name for name in DISPLAY_LIBRARIES if name in needed}


def main():
    cli, window = sys.argv[1], sys.argv[2]
    problems = []
    # The window's program shows that the symbols are looked for where they are.
    if not linked_classes(window):
        problems.append(f"{window}: none of {WINDOWING_CLASSES} found, so the check would see nothing")
    if linked_classes(cli):
        problems.append(f"{cli} links windowing classes: {sorted(linked_classes(cli))}")
    if display_libraries(cli):
        problems.append(f"{cli} needs display libraries: {sorted(display_libraries(cli))}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
