"""Checks of what a Debian system and its desktops get from Ochrella.

  check_package.py metainfo SOURCE_DIR APP_ID VERSION
      the AppStream metainfo passes appstreamcli validate --no-net without a
      remark, and names the same id as the desktop entry, its icon and its
      launchable; its latest release is this version
  check_package.py completion SOURCE_DIR OCHRELLA_CLI
      the bash completion loads (bash -n, then under bash-completion), completes
      --re to --recursive (and --red), offers exactly the options --help and the
      manual page describe, folders only after --output
  check_package.py deb BUILD_DIR VERSION
      cpack builds ochrella_VERSION_amd64.deb; dpkg-deb -c lists every file
      cmake --install installs under /usr; its dependencies are the ones
      dpkg-shlibdeps finds; lintian reports no error"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


# ------------------------------------------------------------------ metainfo
def metainfo(source_dir, app_id, version):
    path = os.path.join(source_dir, "desktop", app_id + ".metainfo.xml")
    result = run(["appstreamcli", "validate", "--no-net", path])
    remarks = [line for line in result.stdout.splitlines() if re.match(r"^[EWIP]: ", line)]
    if result.returncode != 0 or remarks:
        fail(f"appstreamcli validate --no-net: status {result.returncode}\n{result.stdout}{result.stderr}")

    root = ET.parse(path).getroot()
    found = {"id": root.findtext("id"), "launchable": root.findtext("launchable"),
             "release": root.find("releases/release").get("version")}
    expected = {"id": app_id, "launchable": app_id + ".desktop", "release": version}
    if found != expected:
        fail(f"metainfo names {found}, expected {expected}")
    for tag in ("summary", "description", "screenshots/screenshot/image", "content_rating", "releases/release"):
        if root.find(tag) is None:
            fail(f"metainfo has no {tag}")

    entry = os.path.join(source_dir, "desktop", app_id + ".desktop")
    with open(entry) as f:
        icon = [line.strip() for line in f if line.startswith("Icon=")]
    if icon != [f"Icon={app_id}"]:
        fail(f"the desktop entry's icon is {icon}, not the application id")


# ------------------------------------------------------------------ completion
COMPLETE = r'''
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_WORDS=("$@")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
cd "$WORK"
_ochrella_cli ochrella-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''


def completions(script, work, *words):
    result = run(["bash", "-c", COMPLETE, "complete", script, "ochrella-cli"] + list(words),
                 env=dict(os.environ, WORK=work))
    if result.returncode != 0 or result.stderr:
        fail(f"completing {words}: status {result.returncode}: {result.stderr}")
    return sorted(line for line in result.stdout.splitlines() if line)


def options_in(text):
    return set(re.findall(r"(?<![\w-])(--[a-z][a-z-]*=?|-h)(?![\w-])", text))


def completion(source_dir, cli):
    script = os.path.join(source_dir, "desktop", "completion", "ochrella-cli")
    syntax = run(["bash", "-n", script])
    if syntax.returncode != 0:
        fail(f"bash -n: {syntax.stderr}")

    work = tempfile.mkdtemp(prefix="ochrella-completion-")
    try:
        os.makedirs(os.path.join(work, "photos"))
        for name in ("a.jpg", "b.PNG", "notes.txt"):
            open(os.path.join(work, name), "w").close()

        # --re is --red's beginning too; one more letter makes it --recursive alone.
        for typed, expected in (("--re", ["--recursive", "--red"]), ("--rec", ["--recursive"]),
                                ("--from", ["--from-settings", "--from-settings="])):
            got = completions(script, work, typed)
            if got != expected:
                fail(f"{typed} completes to {got}, not {expected}")

        offered = set(completions(script, work, "-"))
        helped = run([cli, "--help"]).stdout
        described = options_in(helped) - {"--from-settings="}
        offered_plain = {o.rstrip("=") for o in offered}
        if offered_plain != described:
            fail(f"completion offers {sorted(offered_plain)}, --help describes {sorted(described)}")
        # Plain text, lines not broken nor words hyphenated.
        manual = run(["groff", "-man", "-Tutf8", "-rLL=1000n", "-rHY=0", "-P-cbou",
                      os.path.join(source_dir, "desktop", "ochrella-cli.1")]).stdout
        manual = manual.replace("\u2010", "-").replace("\u2212", "-")
        undocumented = described - options_in(manual)
        if undocumented:
            fail(f"the manual page does not describe {sorted(undocumented)}")

        folders = completions(script, work, "--output", "")
        if folders != ["photos"]:
            fail(f"--output completes to {folders}, not to the folder alone")
        paths = completions(script, work, "")
        if paths != ["a.jpg", "b.PNG", "photos"]:
            fail(f"a PATH completes to {paths}, not the photos and folders")
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ------------------------------------------------------------------ package
def installed_files(build_dir):
    """Every file cmake --install puts under /usr."""
    root = tempfile.mkdtemp(prefix="ochrella-install-")
    try:
        result = run(["cmake", "--install", build_dir, "--prefix", "/usr"], env=dict(os.environ, DESTDIR=root))
        if result.returncode != 0:
            fail(f"cmake --install: {result.stdout}{result.stderr}")
        return {"./" + os.path.relpath(os.path.join(d, f), root)
                for d, _, files in os.walk(root) for f in files}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def linked_packages(programs):
    """The Debian packages of the libraries the programs name as needed."""
    cache = run(["ldconfig", "-p"]).stdout
    packages = set()
    for program in programs:
        dynamic = run(["objdump", "-p", program]).stdout
        for library in re.findall(r"^\s*NEEDED\s+(\S+)$", dynamic, re.M):
            path = re.search(rf"^\s*{re.escape(library)} \(libc6,x86-64\) => (\S+)$", cache, re.M)
            # With merged /usr, dpkg knows a library by one of its two paths.
            candidates = [path.group(1), "/usr" + path.group(1)] if path else []
            owner = next((o for o in (run(["dpkg", "-S", c]).stdout for c in candidates) if o), "")
            if not owner:
                fail(f"no package holds {library}, which {program} needs")
            packages.add(owner.split(":")[0])
    return packages


def deb(build_dir, version):
    out = tempfile.mkdtemp(prefix="ochrella-deb-")
    try:
        built = run(["cpack", "-G", "DEB", "-B", out], cwd=build_dir)
        package = os.path.join(out, f"ochrella_{version}_amd64.deb")
        if built.returncode != 0 or not os.path.isfile(package):
            fail(f"cpack: status {built.returncode}, made {os.listdir(out)}\n{built.stdout}{built.stderr}")

        listing = run(["dpkg-deb", "-c", package]).stdout.splitlines()
        in_package = {line.split()[-1] for line in listing if not line.startswith("d")}
        missing = installed_files(build_dir) - in_package
        if missing:
            fail(f"dpkg-deb -c does not list {sorted(missing)}")

        # Found by dpkg-shlibdeps in the programs, never written by hand: the
        # package of every library the programs load, with the version their
        # symbols need.
        depends = run(["dpkg-deb", "-f", package, "Depends"]).stdout
        named = {d.split()[0] for d in depends.split(", ")}
        for library_package in linked_packages(os.path.join(build_dir, program) for program in ("Ochrella", "ochrella-cli")):
            if library_package not in named:
                fail(f"Depends: {depends.strip()} lacks {library_package}")
        if not re.search(r"\(>= [^)]+\)", depends):
            fail(f"Depends: {depends.strip()} names no versions")

        lint = run(["lintian", "--tag-display-limit", "0", package])
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E: ")]
        if errors or lint.returncode not in (0, 1) or "E: " in lint.stderr:
            fail("lintian:\n" + "\n".join(errors) + lint.stderr)
    finally:
        shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    {"metainfo": metainfo, "completion": completion, "deb": deb}[sys.argv[1]](*sys.argv[2:])
    print("ok")
