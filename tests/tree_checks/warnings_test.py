#!/usr/bin/env python3
"""The parsers of outside bytes build with -Wmaybe-uninitialized.

  warnings_test.py <build folder> <compiler id>

Reads the build's compile commands (compile_commands.json): every unit of
the libraries that parse outside bytes (mv_core with JSON, mv_remote_sqldb
with the TDS, TNS and HANA wire protocols, mv_pki_utils with DER) is
compiled with -Wall and without -Wno-maybe-uninitialized; with GCC the test
programs leave the warning out (its false reports on strings moved out of a
Result), so a flag that reached no unit at all shows too.
"""

import json
import os
import sys

PARSERS = ("mv_core", "mv_remote_sqldb", "mv_pki_utils")
OFF = "-Wno-maybe-uninitialized"


def main():
    build, compiler = sys.argv[1], sys.argv[2]
    entries = json.load(open(os.path.join(build, "compile_commands.json"), encoding="utf-8"))
    bad = 0
    seen = {t: 0 for t in PARSERS}
    tests_off = 0
    for e in entries:
        out = e.get("output") or e["command"].split(" -o ", 1)[-1].split()[0]
        args = e["command"].split() if "command" in e else e["arguments"]
        target = next((t for t in PARSERS if f"/{t}.dir/" in f"/{out}"), None)
        if target:
            seen[target] += 1
            if "-Wall" not in args or OFF in args:
                print(f"FAILED: {out} is not compiled with -Wmaybe-uninitialized")
                bad += 1
        elif "_test.dir/" in out and OFF in args:
            tests_off += 1
    for t, n in seen.items():
        if n == 0:
            print(f"FAILED: no unit of {t} in {build}/compile_commands.json")
            bad += 1
    if compiler == "GNU" and tests_off == 0:
        print("FAILED: no test program leaves out -Wmaybe-uninitialized: the option reaches no unit")
        bad += 1
    if bad:
        return 1
    print("the parsers of outside bytes build with -Wmaybe-uninitialized")
    return 0


if __name__ == "__main__":
    sys.exit(main())
