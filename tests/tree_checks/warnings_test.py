#!/usr/bin/env python3
"""The program's own code builds with -Wmaybe-uninitialized.

  warnings_test.py <build folder> <compiler id>

Reads the build's compile commands (compile_commands.json): every unit that
is not of test code (a target that CMake marks MORVELIN_TEST_CODE, each
named in the build's test_code_targets.txt, which CMake writes) is compiled
with -Wall and with no option that names maybe-uninitialized, so that the
program's libraries (among them the parsers of outside bytes:
mv_core with JSON, mv_remote_sqldb with the TDS, TNS and HANA wire
protocols, mv_pki_utils with DER), its fakes and the morvelin binary keep
the warning. The libraries named and the binary must have units in the
build. With GCC the test programs leave the warning out (its false reports
on strings moved out of a Result), so a flag that reached no unit at all
shows too.
"""

import json
import os
import re
import sys

REQUIRED = ("mv_core", "mv_remote_sqldb", "mv_pki_utils", "morvelin")
OFF = "-Wno-maybe-uninitialized"


def target_of(out):
    m = re.search(r"CMakeFiles/([^/]+)\.dir/", out)
    return m.group(1) if m else None


def main():
    build, compiler = sys.argv[1], sys.argv[2]
    entries = json.load(open(os.path.join(build, "compile_commands.json"), encoding="utf-8"))
    listed = os.path.join(build, "test_code_targets.txt")
    if not os.path.isfile(listed):
        print(f"FAILED: no {listed}: configure the build again")
        return 1
    test_code = set(open(listed, encoding="utf-8").read().split())
    bad = 0
    seen = {t: 0 for t in REQUIRED}
    tests_off = 0
    for e in entries:
        out = e.get("output") or e["command"].split(" -o ", 1)[-1].split()[0]
        args = e["command"].split() if "command" in e else e["arguments"]
        target = target_of(out)
        if target in test_code:
            tests_off += OFF in args
            continue
        if target in seen:
            seen[target] += 1
        if "-Wall" not in args or any("maybe-uninitialized" in a for a in args):
            print(f"FAILED: {out} is not compiled with -Wmaybe-uninitialized")
            bad += 1
    for t, n in seen.items():
        if n == 0:
            print(f"FAILED: no unit of {t} in {build}/compile_commands.json")
            bad += 1
    if compiler == "GNU" and tests_off == 0:
        print("FAILED: no test program leaves out -Wmaybe-uninitialized: the option reaches no unit")
        bad += 1
    if bad:
        return 1
    print("the program's own code builds with -Wmaybe-uninitialized")
    return 0


if __name__ == "__main__":
    sys.exit(main())
