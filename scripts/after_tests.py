#!/usr/bin/env python3
"""What a test run leaves: the tests it skipped, with their reasons, and any process it started
that still runs.

    after_tests.py JUNIT_FILE RUN_MARK

JUNIT_FILE is ctest's --output-junit report. RUN_MARK is the value of QUILLORA_TEST_RUN, which the
run put in its environment: every process a test started inherits it, the ones the product starts
on a test's behalf (a window, its X server) included, so what still carries it outlived its test.
Such processes are named and ended. Exits 1 when one was found, else 0.
"""
import os
import signal
import sys
import time
import xml.etree.ElementTree as ET

MARK_NAME = "QUILLORA_TEST_RUN"


def skip_reason(output):
    """The reason GoogleTest printed under "Skipped", or the last line before the skip."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if line.rstrip().endswith(": Skipped"):
            reason = []
            for rest in lines[i + 1:]:
                if rest.startswith("[  SKIPPED ]"):
                    break
                reason.append(rest.strip())
            return " ".join(r for r in reason if r) or "no reason given"
    return "no reason given"


def report_skips(junit):
    try:
        root = ET.parse(junit).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"The skipped tests can't be counted: ctest's report {junit} can't be read ({e}).")
        return
    skipped = []
    for case in root.iter("testcase"):
        if case.find("skipped") is not None:
            out = case.find("system-out")
            # A parameterised test's name ends with "  # GetParam() = ...", which its name already says.
            name = case.get("name").split("  # GetParam() = ")[0]
            skipped.append((name, skip_reason(out.text if out is not None and out.text else "")))
    total = sum(1 for _ in root.iter("testcase"))
    if not skipped:
        print(f"Skipped: none of {total} tests.")
        return
    print(f"Skipped: {len(skipped)} of {total} tests, not judged on this machine (counted apart from the passed):")
    for name, reason in skipped:
        print(f"  {name}: {reason}")


def ancestors():
    """This script and the processes that started it, which may carry the mark themselves."""
    pids, pid = set(), os.getpid()
    while pid > 1 and pid not in pids:
        pids.add(pid)
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                pid = int(f.read().rsplit(b")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            break
    return pids


def marked_processes(mark):
    """Running processes whose environment holds the run's mark, other than this script's own line."""
    wanted = f"{MARK_NAME}={mark}".encode()
    found = []
    own = ancestors()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in own:
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if wanted not in f.read().split(b"\0"):
                    continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
            with open(f"/proc/{entry}/stat", "rb") as f:
                state = f.read().rsplit(b")", 1)[1].split()[0]
        except OSError:
            continue  # ended meanwhile, or not ours to read
        if state != b"Z":
            found.append((int(entry), command))
    return found


def report_leftovers(mark):
    # A process ending as its test ended is given a moment to finish.
    deadline = time.monotonic() + 3
    left = marked_processes(mark)
    while left and time.monotonic() < deadline:
        time.sleep(0.1)
        left = marked_processes(mark)
    if not left:
        print("Left running: nothing.")
        return 0
    what = "process the tests started outlived them; ending it" if len(left) == 1 else \
        "processes the tests started outlived them; ending them"
    print(f"Left running: {len(left)} {what}:")
    for pid, command in left:
        print(f"  {pid}: {command}")
    for pid, _ in left:
        try:
            os.kill(pid, signal.SIGTERM)
        except OSError:
            pass
    time.sleep(1)
    for pid, _ in left:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    return 1


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    report_skips(sys.argv[1])
    return report_leftovers(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
