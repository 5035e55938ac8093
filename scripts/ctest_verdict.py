#!/usr/bin/env python3
"""The closing lines of scripts/test's test step.

  ctest_verdict.py JUNIT LOG REPORT STATUS SUMMARY

JUNIT is the report ctest was asked to write (--output-junit), LOG what the
step printed (ctest's and scripts/untouched-home's lines), REPORT the lines
by which untouched-home named what the run left (MORVELIN_UNTOUCHED_REPORT),
STATUS the step's exit status. Prints one line for each of: ctest could not
start or ran no test (naming ctest's own message), N tests failed (naming
them), files were left (untouched-home's own lines), or the step failed
otherwise. Where tests ran, writes "tests: P passed, F failed" to the file
SUMMARY, for the caller's last line. Exits 0 only
when tests ran, none failed, nothing was left and the step exited 0.
"""
import sys
import xml.etree.ElementTree as ET


def ctest_message(log):
    """ctest's own last words in the step's output: untouched-home's lines,
    with the indented names that follow them, left out."""
    try:
        with open(log, errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return ""
    kept, theirs = [], False
    for line in lines:
        if line.startswith("untouched-home: "):
            theirs = True
            continue
        if theirs and line.startswith("  "):
            continue
        theirs = False
        if line.strip() and not line.startswith("Internal ctest changing into directory"):
            kept.append(line.strip())
    return " / ".join(kept[-2:])[:400]


def main(argv):
    if len(argv) != 6:
        print("usage: ctest_verdict.py JUNIT LOG REPORT STATUS SUMMARY", file=sys.stderr)
        return 2
    junit, log, report, status, summary = argv[1], argv[2], argv[3], int(argv[4]), argv[5]
    ok = status == 0
    lines = []
    ran = failed = skipped = 0
    names = []
    try:
        suite = ET.parse(junit).getroot()
    except (OSError, ET.ParseError):
        suite = None
    if suite is None:
        ok = False
        said = ctest_message(log)
        lines.append("the tests did not run: ctest could not start or ended without its report (exit %d)%s"
                     % (status, ": " + said if said else ""))
    else:
        for case in suite.iter("testcase"):
            st = case.get("status", "")
            if st in ("notrun", "disabled") or case.find("skipped") is not None:
                skipped += 1
                continue
            ran += 1
            if st == "fail" or case.find("failure") is not None or case.find("error") is not None:
                failed += 1
                names.append(case.get("name", "?"))
        if ran == 0:
            ok = False
            said = ctest_message(log)
            lines.append("the tests did not run: ctest ran no test%s" % (": " + said if said else ""))
        elif failed:
            ok = False
            shown = ", ".join(names[:20]) + (" and %d more" % (len(names) - 20) if len(names) > 20 else "")
            lines.append("the tests failed: %d of %d failed: %s" % (failed, ran, shown))
    try:
        with open(report, errors="replace") as f:
            left = [l.strip() for l in f if l.strip()]
    except OSError:
        left = []
    if left:
        ok = False
        lines.append("the tests left files behind: " + "; ".join(left))
    if status != 0 and not lines:
        lines.append("the test step failed (exit %d)" % status)
    for line in lines:
        print(line)
    with open(summary, "w") as f:
        if ran:
            print("tests: %d passed, %d failed" % (ran - failed, failed) + (", %d skipped" % skipped if skipped else ""),
                  file=f)
    return 0 if ok and not lines else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
