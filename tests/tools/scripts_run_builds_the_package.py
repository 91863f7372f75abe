#!/usr/bin/env python3
"""What scripts/run builds alone holds every file the package installs.

scripts/run builds only the commands it names; ktrv-setup then installs the
files the package's SETUP.INI lists for its drivers. Asked of the build's
Ninja graph (every command those targets need from a clean tree), each
listed file must be either a data file of the package (copied when the build
is configured) or made by one of those commands in the driver folder.

    scripts_run_builds_the_package.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys


def run_targets(source):
    """The targets of the build command in scripts/run (its commands=(...) list)."""
    with open(os.path.join(source, "scripts", "run"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"^commands=\(([^)]*)\)", text, re.M)
    if not m:
        raise SystemExit("scripts/run has no commands=(...) list")
    return m.group(1).split()


def listed_files(setup_ini):
    """The files SETUP.INI lists for its drivers (the help file aside: the package has none)."""
    files = []
    with open(setup_ini, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*(DriverPath|ConfigFile|DataFile|DependentFiles)\s*=(.*)$", line, re.I)
            if m:
                files += [n.strip() for n in m.group(2).split(",") if n.strip()]
    return sorted(set(files))


def main():
    source, build = sys.argv[1:3]
    data = os.path.join(source, "package", "data")
    targets = run_targets(source)
    commands = subprocess.run(["ninja", "-C", build, "-t", "commands"] + targets, check=True,
                              capture_output=True, text=True).stdout
    made = set(re.findall(r"-o driver/(\S+)", commands))
    missing = [f for f in listed_files(os.path.join(data, "SETUP.INI"))
               if not os.path.isfile(os.path.join(data, f)) and f not in made]
    if missing:
        print("scripts/run's build (%s) does not make %s, which SETUP.INI lists" % (" ".join(targets),
                                                                                 ", ".join(missing)))
        return 1
    print("scripts/run's build makes every module SETUP.INI lists (%d modules)" % len(made))
    return 0


if __name__ == "__main__":
    sys.exit(main())
