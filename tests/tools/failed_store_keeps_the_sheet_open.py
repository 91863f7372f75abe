#!/usr/bin/env python3
"""A sheet's OK whose store fails: ktrv-sheet ends "Result failed", nothing stored.

In a sandbox of its own, the sheet's OK stores a restore of the watermarks
(All Defaults of the Colour page, or of the Finishing dialog) that cannot
be stored: the file of the supplied watermarks unreadable (a folder in its
place), or a file size limit that no rewrite of the settings file fits. The
sheet refuses the OK and says why; ktrv-sheet cancels it, ends "Result
failed" with status 1 and, with --save, stores no settings as the user's
default. Every file of the sandbox keeps every byte.

    failed_store_keeps_the_sheet_open.py SETUP SHEET WORKDIR
"""
import os
import resource
import shutil
import signal
import subprocess
import sys

DRIVER_FOLDER = "C:\\Windows\\System32\\spool\\drivers\\x64\\3"


def find_file(root, windows_path):
    """The sandbox file of a Windows path, its parts matched without regard to case."""
    drive, rest = windows_path.split(":", 1)
    path = root
    for part in [drive] + [p for p in rest.split("\\") if p]:
        names = {n.upper(): n for n in os.listdir(path)} if os.path.isdir(path) else {}
        if part.upper() not in names:
            return None
        path = os.path.join(path, names[part.upper()])
    return path


def files(root):
    """Every file of the sandbox with its bytes, but the platform's own lock files
    and the model-data caches (rebuilt from the driver's files once one of them
    changed, as the supplied file did here)."""
    found = {}
    for folder, dirs, names in os.walk(root):
        dirs[:] = [d for d in dirs if d != ".platform"]
        for name in names:
            if name.lower().endswith((".cah", ".cah.sum")):
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = f.read()
    return found


def limit_file_size(limit):
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def main():
    setup, sheet, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sandbox = os.path.join(work, "sandbox")
    failures = []
    if subprocess.run([setup, "--sandbox", sandbox], capture_output=True).returncode != 0:
        print("ktrv-setup failed")
        return 1
    # A first sheet keeps what it keeps of the printer.
    subprocess.run([sheet, "--sandbox", sandbox, "cancel"], capture_output=True)
    shipped = find_file(sandbox, DRIVER_FOLDER + "\\KTRVUSER.INI")
    if not shipped:
        print("no supplied watermarks in the sandbox")
        return 1

    cases = [
        ("the supplied watermarks unreadable", ["select:112:A5", "page:2", "click:21", "ok"], "supplied", None,
         "could not be read"),
        ("a file size limit", ["dialog:700:click=21;ok", "click:122", "ok"], None, 1024, "could not be written"),
    ]
    # The user deleted a supplied watermark: a restore has something to store.
    ini = find_file(sandbox, "C:\\ProgramData\\Pelmark\\Drv\\KTRV\\KTRV.INI")
    with open(ini, "rb") as f:
        text = f.read().decode("utf-16")
    lines = [line for line in text.split("\r\n") if not line.startswith("W0000880=")]
    with open(ini, "wb") as f:
        f.write("\r\n".join(lines).encode("utf-16"))
    for what, actions, unreadable, limit, says in cases:
        before = files(sandbox)
        if unreadable:
            os.rename(shipped, shipped + ".off")
            os.mkdir(shipped)
        done = subprocess.run([sheet, "--sandbox", sandbox, "--save"] + actions, capture_output=True, text=True,
                              errors="replace", preexec_fn=limit_file_size(limit) if limit else None)
        if unreadable:
            os.rmdir(shipped)
            os.rename(shipped + ".off", shipped)
        output = done.stdout + done.stderr
        if done.returncode != 1:
            failures.append("%s: exit %d, not 1" % (what, done.returncode))
        for wanted in ("The changes could not be saved", says, "Result failed", "Not saved"):
            if wanted not in output:
                failures.append("%s: no \"%s\"" % (what, wanted))
        if "Result OK" in output or "Saved as the user's default" in output:
            failures.append("%s: taken as stored" % what)
        after = files(sandbox)
        changed = sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))
        if changed:
            failures.append("%s: files changed: %s" % (what, ", ".join(changed)))
        if failures:
            failures.append("output:\n" + output)
            break

    if failures:
        print("\n".join(failures))
        return 1
    print("both OKs refused, nothing stored")
    return 0


if __name__ == "__main__":
    sys.exit(main())
