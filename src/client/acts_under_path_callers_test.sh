#!/usr/bin/env bash
# acts_under_path_callers_test.sh SRC: every road to an operation over
# everything under a path refuses a path that names everything of its kind
# (core/whole_tree.h).
#
# The operations are read from both API layers' tables, the account-service
# client's (SRC/sdk/ops/*.def) and the V2 API client's
# (SRC/api_client/operations.def), and found by their names (a delete "in
# path", a move of objects, a sync of a whole folder), so that a new one is
# judged without being listed:
# - each such row must be a path row (CLIENT_PATH_OP, MV_V2_PATH_OP), whose
#   generated entry refuses the path before anything is sent, and the
#   layer's entry must be made so (RefuseWholeTree in the row's macro);
# - every call of one in all of SRC/client (a method call on a client, the
#   V2 method named, its path written out by hand) is judged by the
#   function it is made in: a member of a command type must be of a command
#   the runner refuses such a path for before any request
#   (client::ActsUnderAPath among its bases, its own or inherited); any
#   other function (an MCP tool, a helper) must ask the rule
#   (whole_tree::NamesEverything) before the call, ahead of its other steps;
#   the operation's path written by hand is a road around the entry and
#   always a fault.
# Closes with "every caller of an operation over a path refuses one that
# names everything".
set -euo pipefail
src=${1:?source folder}
exec python3 - "$src" <<'PY'
import os
import re
import sys

src = sys.argv[1]
faults = []

OVER_A_PATH = re.compile(r"^(Delete\w*InPath|Move\w*Objects|\w*SyncAllFolder)$")


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().split("\n")


def strip_comment(line):
    # Text of a line without its // comment (a "//" inside a string is
    # rare enough in these files to be ignored).
    i = line.find("//")
    return line if i < 0 else line[:i]


# ---- the tables ---------------------------------------------------------------
# (layer, name, is a path row, file, line, the V2 path or None)
rows = []
sdk_ops = os.path.join(src, "sdk", "ops")
sdk_row = re.compile(r"^(CLIENT_OP|ADMIN_OP|CLIENT_HAND|ADMIN_HAND|CLIENT_PATH_OP)\((\w+),")
for name in sorted(os.listdir(sdk_ops)) if os.path.isdir(sdk_ops) else []:
    if not name.endswith(".def"):
        continue
    path = os.path.join(sdk_ops, name)
    for n, line in enumerate(read(path), 1):
        m = sdk_row.match(line)
        if m:
            rows.append(("sdk", m.group(2), m.group(1) == "CLIENT_PATH_OP", path, n, None))
api_def = os.path.join(src, "api_client", "operations.def")
api_row = re.compile(r'^(MV_V2_OP|MV_V2_PATH_OP)\((\w+),\s*"([^"]*)"')
if os.path.isfile(api_def):
    for n, line in enumerate(read(api_def), 1):
        m = api_row.match(line)
        if m:
            rows.append(("api", m.group(2), m.group(1) == "MV_V2_PATH_OP", api_def, n, m.group(3)))

sdk_rows = [r for r in rows if r[0] == "sdk"]
api_rows = [r for r in rows if r[0] == "api"]
# A table read as empty, or holding fewer operations over a path than the
# deletes of items, roles, targets and auth methods in a path and the move
# of objects, was not read.
over = [r for r in rows if OVER_A_PATH.match(r[1]) or r[2]]
if len(sdk_rows) < 100 or len(api_rows) < 10:
    sys.exit(f"read {len(sdk_rows)} rows of {sdk_ops} and {len(api_rows)} of {api_def}: the check reads nothing")
if len([r for r in over if r[0] == "sdk"]) < 5 or not [r for r in over if r[0] == "api"]:
    sys.exit("found fewer operations over a path than the tables hold: the check reads nothing")

for layer, name, marked, path, n, _ in over:
    if not marked:
        kind = "CLIENT_PATH_OP" if layer == "sdk" else "MV_V2_PATH_OP"
        faults.append(f"{path}:{n}: {name} is an operation over everything under a path and its row is no {kind}: "
                      "its entry does not refuse a path that names everything")

# The entries the path rows make refuse the path.
for layer, path, macro in (("sdk", os.path.join(src, "sdk", "internal", "client_impl.cpp"), "CLIENT_PATH_OP"),
                           ("api", os.path.join(src, "api_client", "operations.cpp"), "MV_V2_PATH_OP")):
    lines = read(path) if os.path.isfile(path) else []
    body = ""
    for i, line in enumerate(lines):
        if line.startswith("#define " + macro + "("):
            j = i
            body = line
            while lines[j].rstrip().endswith("\\") and j + 1 < len(lines):
                j += 1
                body += "\n" + lines[j]
            break
    if "whole_tree::RefuseWholeTree(" not in body:
        faults.append(f"{path}: {macro}, the entry of the {layer} layer's operations over a path, "
                      "does not refuse a path that names everything (whole_tree::RefuseWholeTree)")

# ---- the callers ----------------------------------------------------------------
client = os.path.join(src, "client")
files = []
for root, dirs, names in os.walk(client):
    dirs.sort()
    for name in sorted(names):
        if not name.endswith((".cpp", ".h", ".inc")):
            continue
        stem = name.rsplit(".", 1)[0]
        if stem.endswith(("_test", "_testing")) or stem == "test_support":
            continue
        files.append(os.path.join(root, name))

# The command types of src/client and their bases.
type_decl = re.compile(r"^\s*(?:struct|class)\s+(\w+)\s*(?:final\s*)?:([^;{]*)")
bases = {}
for path in files:
    lines = read(path)
    for i, line in enumerate(lines):
        m = type_decl.match(line)
        if not m:
            continue
        text = m.group(2)
        j = i
        while "{" not in lines[j] and ";" not in lines[j] and j + 1 < len(lines) and j < i + 20:
            j += 1
            text += " " + lines[j].split("{")[0]
        bases.setdefault(m.group(1), set()).update(re.findall(r"[\w:]+", text))


def acts_under_a_path(t, seen=()):
    if t in seen:
        return False
    for b in bases.get(t, ()):
        short = b.split("::")[-1]
        if short == "ActsUnderAPath" or acts_under_a_path(short, seen + (t,)):
            return True
    return False


# A function's first line: at the start of a line, a return type and a
# (qualified) name followed by "(".
definition = re.compile(r"^(?!namespace\b|using\b|static_assert\b|template\b|typedef\b|enum\b|struct\b|class\b|"
                        r"return\b|if\b|for\b|while\b|switch\b|extern\b)[A-Za-z_][^;=]*?"
                        r"\b((?:\w+::)*~?\w+)\s*\(")

v2_paths = {r[1]: r[5] for r in api_rows}
calls = []  # (pattern, operation, kind, whether its row refuses)
for layer, name, marked, path, n, v2path in over:
    if layer == "sdk":
        # A call on a client, or the method taken by its address.
        calls.append((re.compile(r"(?:->|\.)\s*" + name + r"\s*\(|&\s*[\w:]*::" + name + r"\b"), name, "call", marked))
    else:
        calls.append((re.compile(r"\b" + name + r"Execute\b"), name + "Execute", "call", marked))
        if v2path:
            calls.append((re.compile(r'"' + re.escape(v2path) + r'"'), name, "by hand", marked))

found = 0
for path in files:
    lines = read(path)
    func, func_line = None, 0
    asked = False
    for n, raw in enumerate(lines, 1):
        m = definition.match(raw)
        if m and not raw.startswith((" ", "\t", "}", "#", "/")):
            func, func_line, asked = m.group(1), n, False
        line = strip_comment(raw)
        if "whole_tree::NamesEverything(" in line:
            asked = True
        for pattern, op, kind, marked in calls:
            if not pattern.search(line):
                continue
            found += 1
            where = f"{path}:{n}"
            if kind == "by hand":
                faults.append(f'{where}: sends to "{v2_paths[op]}" by hand, around the V2 API client\'s entry of {op}, '
                              "which refuses a path that names everything")
                continue
            if not marked:
                faults.append(f"{where}: {func or 'the file'} calls {op}, whose row does not refuse a path that names "
                              "everything")
            if func is None:
                faults.append(f"{where}: a call of {op} outside any function this check can judge")
            elif "::" in func:
                owner = func.split("::")[-2]
                if not acts_under_a_path(owner):
                    faults.append(f"{where}: {func} calls {op}, an operation over everything under a path, and "
                                  f"{owner} is no command that refuses such a path before any request "
                                  "(client::ActsUnderAPath)")
            elif not asked:
                faults.append(f"{where}: {func} calls {op}, an operation over everything under a path, and does "
                              "not refuse a path that names everything before its other steps "
                              "(whole_tree::NamesEverything)")

if found == 0:
    sys.exit(f"no caller of an operation over a path in {client}: the check reads nothing")
for f in faults:
    print(f)
if faults:
    sys.exit(1)
print("every caller of an operation over a path refuses one that names everything")
PY
