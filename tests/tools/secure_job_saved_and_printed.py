#!/usr/bin/env python3
"""A secure job chosen in the sheet, saved, and printed from the command line.

In a sandbox of its own: the printer's hard disk is installed on the device
sheet (secure jobs need it); on the Job Options page the secure job type
opens the secure-print dialog, which is given a job name and a PIN, "ask at
every job" turned off; the sheet's OK with --save stores the settings as the user's default; ktrv-print
then prints with those settings and no prompt. The job file must carry the
PIN in exactly one line, "@PJL ZEVSECURE PASSWORD=<pin> ...", and nowhere
else; neither command's output nor the decoder's summary may show it.

    secure_job_saved_and_printed.py SETUP SHEET PRINT DECODER WORKDIR
"""
import os
import re
import shutil
import struct
import subprocess
import sys

PIN = "4711"
NAME = "Payroll"


def run(args, failures, what):
    done = subprocess.run(args, capture_output=True, text=True, errors="replace")
    output = done.stdout + done.stderr
    if done.returncode != 0:
        failures.append("%s: exit %d\n%s" % (what, done.returncode, output))
    return output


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


def main():
    setup, sheet, printer, decoder, work = sys.argv[1:6]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    sandbox = os.path.join(work, "sandbox")
    failures = []

    run([setup, "--sandbox", sandbox], failures, "ktrv-setup")
    disk = run([sheet, "--sandbox", sandbox, "--device", "click:415", "ok"], failures, "ktrv-sheet --device")
    if "DeviceOption:" not in disk:
        failures.append("the hard disk was not installed:\n" + disk)
    # The device sheet has one page, and says so in the singular.
    if 'Sheet "Sample Colour Printer", 1 page\n' not in disk:
        failures.append("the device sheet's heading is not one page's:\n" + disk)

    chosen = run([sheet, "--sandbox", sandbox, "--save", "page:1",
                  "dialog:1100:type=1112=%s;type=1121=%s;click=1113;ok" % (NAME, PIN), "click:223", "ok"],
                 failures, "ktrv-sheet --save")
    for expected in ("dialog:1100:type=1112=%s;type=1121=****;click=1113;ok" % NAME, "Result OK", "UDwJobType: 0 -> 2", "JobPin: ****", 'JobName: "" -> "%s"' % NAME,
                     "SecureJobFlags: 0x3 -> 0x0", "Saved as the user's default settings"):
        if expected not in chosen:
            failures.append("ktrv-sheet does not show %r:\n%s" % (expected, chosen))

    text = os.path.join(work, "note.txt")
    with open(text, "w") as f:
        f.write("A secure job.\n")
    printed = run([printer, "--sandbox", sandbox, "--output", "C:\\secure.prn", text], failures, "ktrv-print")
    if "Not answered" in printed:
        failures.append("ktrv-print showed a prompt:\n" + printed)
    match = re.search(r"^Job file: (.+)$", printed, re.M)
    job_path = find_file(sandbox, match.group(1).strip()) if match else None
    if not job_path:
        failures.append("no job file:\n" + printed)
        job = b""
    else:
        with open(job_path, "rb") as f:
            job = f.read()

    if job:
        lines = [l for l in job.split(b"\n") if b"PASSWORD" in l]
        if lines != [b"@PJL ZEVSECURE PASSWORD=%s PERMANENT=ONCE" % PIN.encode()]:
            failures.append("the job's password lines: %r" % lines)
        if job.count(PIN.encode()) != 1:
            failures.append("the PIN is in the job file %d times" % job.count(PIN.encode()))
        if struct.pack("<i", int(PIN)) in job:
            failures.append("the PIN's binary value is in the job file")
        # The JOB NAME line of a secure job takes the name an application
        # sends by escape, not the one in the settings: not checked here.

        decoded = os.path.join(work, "decoded")
        report = os.path.join(work, "job.json")
        run([sys.executable, decoder, job_path, "--out", decoded, "--json", report], failures, "decoder")
        summary_path = os.path.join(work, "job.txt")
        summary = open(summary_path).read() if os.path.exists(summary_path) else ""
        if "@PJL ZEVSECURE PASSWORD=**** PERMANENT=ONCE" not in summary:
            failures.append("the decoder's job.txt has no masked password line:\n" + summary[:2000])
        if PIN in summary:
            failures.append("the PIN is in the decoder's job.txt")

    for what, output in (("ktrv-sheet", chosen), ("ktrv-print", printed)):
        if PIN in output:
            failures.append("the PIN is in %s's output:\n%s" % (what, output))

    print(chosen)
    print(printed)
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
