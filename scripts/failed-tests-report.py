#!/usr/bin/env python3
"""Prints, for each build directory given, the tests that failed in its last
ctest run and the end of each one's output.

The test script calls it last, so a log that keeps only its tail still shows
which tests failed and why."""
import pathlib
import re
import sys

TAIL_LINES = 80


def failed_names(build_dir):
    failed = build_dir / "Testing" / "Temporary" / "LastTestsFailed.log"
    if not failed.exists():
        return []
    # Lines read "<number>:<name>".
    return [line.split(":", 1)[1].strip() for line in failed.read_text(errors="replace").splitlines() if ":" in line]


def outputs_by_name(build_dir):
    log = build_dir / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        return {}
    text = log.read_text(errors="replace")
    # Each test's block: "<n>/<m> Test: <name>" ... "Output:" dashes, the output, "<end of output>".
    blocks = {}
    for match in re.finditer(r"^\d+/\d+ Test: (.+?)\n.*?^-{10,}\n(.*?)^<end of output>", text, re.M | re.S):
        blocks[match.group(1).strip()] = match.group(2)
    return blocks


def main(dirs):
    any_failed = False
    for name in dirs:
        build_dir = pathlib.Path(name)
        names = failed_names(build_dir)
        if not names:
            continue
        any_failed = True
        outputs = outputs_by_name(build_dir)
        print(f"== failed in {build_dir}: {', '.join(names)}")
        for test in names:
            lines = outputs.get(test, "(no output recorded)\n").splitlines()
            print(f"-- {test} (last {min(len(lines), TAIL_LINES)} of {len(lines)} lines)")
            print("\n".join(lines[-TAIL_LINES:]))
    if not any_failed:
        print("== no test failed")


if __name__ == "__main__":
    main(sys.argv[1:])
