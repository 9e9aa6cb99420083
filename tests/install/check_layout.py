#!/usr/bin/env python3
"""The README's Layout section against the tree it describes: every path it
names in backquotes (a folder ends with a slash) exists, and every folder
under source/ and tests/ is named there, so that a folder added, moved or
removed without the README saying so fails here.

Test data (tests/data/ and what is under it, the fuzz corpora) is named as a
whole, not folder by folder. Folders with no file in them (an emptied one
that a checkout left behind) and Python's caches are not part of the tree.

usage: check_layout.py SOURCE_DIR"""
import os
import re
import sys

SECTION = "## Layout"
DESCRIBED = ("source", "tests")
DATA = ("tests/data",)
NOT_TREE = ("__pycache__",)

# A backquoted relative path: words joined by slashes, with at least one slash.
PATH = re.compile(r"`((?:[A-Za-z0-9_.+-]+/)+(?:[A-Za-z0-9_.+-]+)?)`")


def layout_section(readme):
    lines = readme.splitlines()
    try:
        start = lines.index(SECTION)
    except ValueError:
        return None
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("## ")), len(lines))
    return "\n".join(lines[start + 1:end])


def holds_files(folder):
    return any(files for _, _, files in os.walk(folder))


def tree_folders(root):
    """Every folder under the described top-level folders, as 'source/x/'."""
    found = set()
    for top in DESCRIBED:
        for folder, subfolders, _ in os.walk(os.path.join(root, top)):
            relative = os.path.relpath(folder, root).replace(os.sep, "/")
            subfolders[:] = sorted(s for s in subfolders if s not in NOT_TREE and not s.startswith("."))
            if relative in DESCRIBED:
                continue
            if any(relative == d or relative.startswith(d + "/") for d in DATA):
                continue
            if holds_files(folder):
                found.add(relative + "/")
    return found


def problems(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        section = layout_section(f.read())
    if section is None:
        return [f"README.md has no '{SECTION}' section"]

    named = set(PATH.findall(section))
    found = []
    for path in sorted(named):
        full = os.path.join(root, path)
        if path.endswith("/") and not (os.path.isdir(full) and holds_files(full)):
            found.append(f"the Layout section names {path}, which is not a folder of the tree")
        elif not path.endswith("/") and not os.path.isfile(full):
            found.append(f"the Layout section names {path}, which is not a file of the tree")
    for folder in sorted(tree_folders(root) - named):
        found.append(f"{folder} is not named in the README's Layout section")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    found = problems(sys.argv[1])
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
