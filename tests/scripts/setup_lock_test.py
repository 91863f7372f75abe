#!/usr/bin/env python3
"""scripts/setup against a package manager whose lock another process holds.

The package tools are stand-ins on the path: dpkg-query reports every
package missing, and apt-get fails with the lock message as long as its
script says so. Nothing is installed.

Usage: setup_lock_test.py <path of scripts/setup>
"""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

SETUP = None

FAKE_APT = """#!/usr/bin/env bash
# Answers from the script: one line per call, "lock", "fail" or "ok".
n=$(($(wc -l < "$TOOLS/calls") + 1))
echo "$*" >> "$TOOLS/calls"
answer=$(sed -n "${n}p" "$TOOLS/answers")
case "$answer" in
  lock) echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 7 (unattended-upgr)" >&2
        exit 100 ;;
  fail) echo "E: Unable to locate package g++" >&2; exit 100 ;;
  *) exit 0 ;;
esac
"""


def tool(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)


def command(arguments):
    """The apt-get command among its arguments, past any "-o name=value"."""
    while arguments and arguments[0].startswith("-"):
        arguments = arguments[2:] if arguments[0] == "-o" else arguments[1:]
    return arguments[0] if arguments else ""


class SetupWaitsForTheLock(unittest.TestCase):
    def run_setup(self, answers, wait):
        with tempfile.TemporaryDirectory() as tools:
            tool(tools, "apt-get", FAKE_APT)
            tool(tools, "dpkg-query", "#!/bin/sh\nexit 1\n")
            tool(tools, "sudo", '#!/bin/sh\nexec "$@"\n')
            open(os.path.join(tools, "calls"), "w").close()
            with open(os.path.join(tools, "answers"), "w") as f:
                f.write("\n".join(answers) + "\n")
            env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"], TOOLS=tools,
                       KTRV_SKIP_X86="1", KTRV_LOCK_POLL="0", KTRV_LOCK_WAIT=str(wait))
            run = subprocess.run(["bash", SETUP], env=env, capture_output=True, text=True, timeout=60)
            with open(os.path.join(tools, "calls")) as f:
                calls = [command(line.split()) for line in f]
        return run, calls

    def test_cases(self):
        cases = [
            # Another install holds the lock twice, then lets go: set-up waits.
            ("waits", ["lock", "lock", "ok"], 600, 0, ["install", "install", "install"], True),
            # Any other failure is not waited for: the lists are updated once.
            ("other failure", ["fail", "ok", "ok"], 600, 0, ["install", "update", "install"], False),
            # A lock that outlasts the wait fails with its message.
            ("never free", ["lock"] * 3, 0, 100, ["install", "update"], False),
        ]
        for name, answers, wait, status, calls, told in cases:  # told: the wait is reported
            with self.subTest(name):
                run, made = self.run_setup(answers, wait)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertEqual(made, calls)
                self.assertEqual("waiting for it" in run.stderr, told, run.stderr)
                if status:
                    self.assertIn("Could not get lock", run.stderr)


if __name__ == "__main__":
    SETUP = sys.argv.pop(1)
    unittest.main()
