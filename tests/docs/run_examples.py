#!/usr/bin/env python3
"""Runs every example of the README and of the documents it links, in order.

Examples are fenced blocks: a ```sh block is run by bash from the project's
root (set -euo pipefail, one block one script); a ```text block right after
it is what the block must print: its lines must appear in the output in
order, adjacent lines adjacent, with a line "..." standing for any lines
(leading and trailing blanks of each line are not compared). ```sh skip
marks a block that is shown but not run here (the two commands that run
this check themselves); ```sh exit=N a block whose last command must end
with status N; ```sh x86 a block of the 32-bit build, left out when
KTRV_SKIP_X86=1; ```sh bench a block that runs benchmarks: with
KTRV_DOCS_BENCH=1 as written, else each benchmark command only lists its
benchmarks (--benchmark_list_tests), so that the binary and its flags are
checked without the minutes the timing takes; ```sh run a block whose
commands scripts/run runs as they are written (the same arguments, its
default sandbox aside), so that what a document says scripts/run does is
what it does.

A table row whose last cell is a command is run, and its cells between the
first and the last claim what it prints: each text in backticks there (an
option, beginning with "--", aside) is a line its output must show, in
order ("..." inside it stands for any text); a claim that begins with
"nothing" says that it prints nothing.

Before the first example the sample driver is installed into a fresh
build/release/sandbox, as scripts/run leaves it. After the last, the walk
must have left that sandbox as it found it: no file added, changed or
removed but the job files the examples name (`--output 'C:\\NAME'`, or a
path under build/release/sandbox/) and the colour engine's transform caches
in the user's folder (KTRVCMS*.BIN, as docs/commands.md says), and each
sample printer prints the
sample page there as a plain job (no saved secure-job settings) with ink on
it. The decoder runs by scripts/decode-job, as the documents run it.
Prints each block as it runs and ends with "N passed, N failed".
"""
import argparse
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FENCE = re.compile(r"^```(\S*)\s*(.*)$")


def read_blocks(path):
    """(info, options, lines, line number) of every fenced block of a document."""
    blocks = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        start = i + 1
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            raise SystemExit(f"{path}:{start}: fenced block not closed")
        blocks.append((m.group(1), m.group(2).split(), body, start, i))
        i += 1
    return blocks, lines


def linked_documents(readme):
    """The project's own markdown documents the README links, in link order."""
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    docs = []
    for target in re.findall(r"\]\(([^)#\s]+\.md)\)", text):
        path = os.path.normpath(os.path.join(os.path.dirname(readme), target))
        if os.path.isfile(path) and path not in docs:
            docs.append(path)
    return docs


COMMAND = re.compile(r"^(build/release/bin/|python3 tools/|scripts/|cmake |ctest |taskset )")


def run_steps():
    """The commands scripts/run shows as its steps, each as its arguments: its
    build and sandbox folders put in for their variables, and the default
    sandbox (--sandbox build/release/sandbox) left out."""
    with open(os.path.join(ROOT, "scripts", "run"), encoding="utf-8") as f:
        text = f.read().replace("\\\n", " ")
    folders = {"$build": "build/release", "$sandbox": "build/release/sandbox"}
    steps = []
    for line in text.split("\n"):
        if not line.strip().startswith("step "):
            continue
        args = shlex.split(line.strip())[2:]  # after "step" and the heading
        for name in sorted(folders, key=len, reverse=True):
            args = [a.replace(name, folders[name]) for a in args]
        steps.append(without_default_sandbox(args))
    return steps


def without_default_sandbox(args):
    out = []
    i = 0
    while i < len(args):
        if args[i] == "--sandbox" and i + 1 < len(args) and args[i + 1] == "build/release/sandbox":
            i += 2
            continue
        out.append(args[i])
        i += 1
    return out


def not_run_by_scripts_run(commands):
    """The first command of a ```sh run block that scripts/run does not run as written; None when it runs each."""
    steps = run_steps()
    for line in commands.replace("\\\n", " ").split("\n"):
        if line.strip() and without_default_sandbox(shlex.split(line)) not in steps:
            return line.strip()
    return None


def examples(path):
    """(commands, expected lines or None, exit status, where) of a document,
    in the order they appear: fenced blocks, and the commands in the last
    column of a table (run for their status only)."""
    blocks, lines = read_blocks(path)
    fenced = set()
    for info, opts, body, start, end in blocks:
        fenced.update(range(start - 1, end + 1))
    found = []
    for i, line in enumerate(lines):
        if i in fenced:
            continue
        # A command shown outside a ```sh block would never be checked.
        if line.startswith("    ") and COMMAND.match(line[4:]) and (i == 0 or not lines[i - 1].strip()):
            raise SystemExit(f"{os.path.relpath(path, ROOT)}:{i + 1}: a command in an indented block; "
                             "show it in a ```sh block")
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if cells and re.fullmatch(r"`[^`]+`", cells[-1]) and COMMAND.match(cells[-1][1:-1]):
            claims = [t for c in cells[1:-1] for t in re.findall(r"`([^`]+)`", c) if not t.startswith("--")]
            expected = [l for c in claims for l in (c, "...")] or None
            if any(c.startswith("nothing") for c in cells[1:-1]):
                expected = []
            found.append((i, cells[-1][1:-1], expected, 0, False))
    for n, (info, opts, body, start, end) in enumerate(blocks):
        if info != "sh" or "skip" in opts:
            continue
        if "x86" in opts and os.environ.get("KTRV_SKIP_X86") == "1":
            continue
        if "bench" in opts and os.environ.get("KTRV_DOCS_BENCH") != "1":
            body = [l + " --benchmark_list_tests=true" if re.search(r"\bbench_\w+", l) and not l.startswith("cmake")
                    else l for l in body]
        status = 0
        for o in opts:
            if o.startswith("exit="):
                status = int(o[5:])
        expected = None
        if n + 1 < len(blocks) and blocks[n + 1][0] == "text":
            between = lines[end + 1:blocks[n + 1][3] - 1]
            if all(not l.strip() for l in between):
                expected = blocks[n + 1][2]
        found.append((start, "\n".join(body), expected, status, "run" in opts))
    found.sort(key=lambda e: e[0])
    where = os.path.relpath(path, ROOT)
    return [(commands, expected, status, f"{where}:{at + 1}", run) for at, commands, expected, status, run in found]


class Line(str):
    """An expected line; "..." inside it stands for any text."""

    def __eq__(self, other):
        if "..." not in self:
            return str.__eq__(self, other)
        pattern = ".*".join(re.escape(part) for part in self.split("..."))
        return re.fullmatch(pattern, other) is not None

    __hash__ = str.__hash__


def matches(expected, output):
    """Whether the expected lines appear in the output as the docstring says; else the first line missing."""
    out = [l.strip() for l in output.split("\n")]
    groups, group = [], []
    for line in expected:
        if line.strip() == "...":
            if group:
                groups.append(group)
            group = []
        elif line.strip():
            group.append(Line(line.strip()))
    if group:
        groups.append(group)
    pos = 0
    for g in groups:
        at = None
        for i in range(pos, len(out) - len(g) + 1):
            if all(g[k] == out[i + k] for k in range(len(g))):
                at = i
                break
        if at is None:
            # Name the first line of the group that is not where it should be.
            for k in range(len(g), 0, -1):
                if any(all(g[j] == out[i + j] for j in range(k)) for i in range(pos, len(out) - k + 1)):
                    return g[k] if k < len(g) else g[0]
            return g[0]
        pos = at + len(g)
    return None


SAMPLE_PRINTERS = ("Sample Colour Printer", "Sample A3 Printer", "Sample Mono Printer")
SANDBOX = os.path.join(ROOT, "build", "release", "sandbox")


def sandbox_files():
    """Every file of the sample sandbox, by its path there, with a digest of its bytes."""
    files = {}
    for folder, _, names in os.walk(SANDBOX):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, SANDBOX)] = hashlib.sha256(f.read()).hexdigest()
    return files


def shown_files(todo):
    """The sandbox files the examples name: job files given to --output as
    C:\\ paths (by a command not given a sandbox of its own), and paths under
    build/release/sandbox/; lower case."""
    shown = set()
    for commands, *_ in todo:
        for line in commands.replace("\\\n", " ").split("\n"):
            if "--sandbox " in line:
                continue
            for drive, rest in re.findall(r"\b([A-Za-z]):\\([^'\"\s]+)", line):
                shown.add(os.path.join(drive, *rest.split("\\")).lower())
        for rest in re.findall(r"build/release/sandbox/([^'\"\s]+)", commands):
            shown.add(os.path.normpath(rest).lower())
    return shown


# The colour engine's transform caches, written at a job's first use of a
# transform and rebuilt when missing (docs/commands.md says so).
CACHES = re.compile(r"C/Users/[^/]+/AppData/Local/Pelmark/Drv/KTRV/KTRVCMS[^/]*\.BIN", re.I)


def sandbox_changes(before, after, shown):
    """The sample sandbox's files that the walk added, changed or removed and the docs do not show."""
    changes = []
    for path in sorted(set(before) | set(after)):
        if before.get(path) == after.get(path) or (path not in before and path.lower() in shown):
            continue
        if path in after and CACHES.fullmatch(path.replace(os.sep, "/")):
            continue
        what = "added" if path not in before else "removed" if path not in after else "changed"
        changes.append(f"{what}: {path}")
    return changes


def sandbox_faults(env):
    """What is wrong with the sample sandbox after the walk: per sample printer,
    the sample page must print as a plain job and decode with ink on it."""
    faults = []
    for n, printer in enumerate(SAMPLE_PRINTERS, 1):
        name = f"after-walk-{n}"
        r = subprocess.run(["build/release/bin/ktrv-print", "--printer", printer, "--output", f"C:\\{name}.prn",
                            "--sample-page"], cwd=ROOT, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, errors="replace")
        if r.returncode != 0:
            faults.append(f"{printer}: the sample page does not print (exit {r.returncode}):\n{r.stdout}")
            continue
        if "job type" in r.stdout:
            faults.append(f"{printer}: a plain print is no plain job; settings saved by an example stayed:\n{r.stdout}")
        report = os.path.join(ROOT, "build", "release", name + ".json")
        d = subprocess.run(["scripts/decode-job", f"build/release/sandbox/C/{name}.prn", "--json", report], cwd=ROOT,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        pages = json.load(open(report, encoding="utf-8")).get("pages", []) if d.returncode == 0 else []
        if not pages or not all(any(p["decoded"]["ink"] for p in page["planes"]) for page in pages):
            faults.append(f"{printer}: the sample page decodes without ink:\n{d.stdout}")
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--readme", default=os.path.join(ROOT, "README.md"))
    ap.add_argument("--list", action="store_true", help="list the examples without running them")
    args = ap.parse_args()

    docs = [args.readme] + linked_documents(args.readme)
    todo = []
    for d in docs:
        todo += examples(d)
    if args.list:
        for commands, expected, status, where, run in todo:
            print(f"{where}: {commands.splitlines()[0]}")
        return 0

    env = dict(os.environ)
    env.pop("KTRV_SANDBOX", None)
    subprocess.run(["scripts/install-sample"], cwd=ROOT, check=True, env=env,
                   stdout=subprocess.DEVNULL)
    before = sandbox_files()
    passed = failed = 0
    for commands, expected, status, where, run in todo:
        t = time.monotonic()
        r = subprocess.run(["bash", "-c", "set -euo pipefail\n" + commands], cwd=ROOT, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        fault = None
        unrun = not_run_by_scripts_run(commands) if run else None
        if unrun:
            fault = f"the document says that scripts/run runs this, and it runs no such command: {unrun}"
        elif r.returncode != status:
            fault = f"exit status {r.returncode}, the document expects {status}"
        elif expected == [] and r.stdout.strip():
            fault = "the document says that it prints nothing"
        elif expected:
            missing = matches(expected, r.stdout)
            if missing is not None:
                fault = f"the output lacks the line the document shows: {missing!r}"
        first = commands.strip().splitlines()[0]
        if fault:
            failed += 1
            print(f"FAILED {where}: {first}\n  {fault}\n  output:")
            for line in r.stdout.rstrip().split("\n")[-40:]:
                print("    " + line)
        else:
            passed += 1
            print(f"ok {where}: {first} ({time.monotonic() - t:.1f} s)")
    changes = sandbox_changes(before, sandbox_files(), shown_files(todo))
    if changes:
        failed += 1
        print("FAILED after the walk: the sample sandbox is not as the walk found it, and the docs do not show why:")
        for change in changes:
            print("    " + change)
    else:
        passed += 1
        print("ok after the walk: the sample sandbox holds the files it held, and the job files the docs name")
    t = time.monotonic()
    faults = sandbox_faults(env)
    for fault in faults:
        print("FAILED after the walk: " + fault.replace("\n", "\n    "))
    if faults:
        failed += 1
    else:
        passed += 1
        print(f"ok after the walk: the sample page prints with ink on every sample printer as a plain job "
              f"({time.monotonic() - t:.1f} s)")
    print(f"docs: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
