#!/usr/bin/env bash
# acts_under_path_planted_test.sh SRC: acts_under_path_callers_test.sh fails,
# naming the file, on a copy of the tree where a new operation over a path is
# called by a command that does not refuse a blank one, and passes on the
# copy as it is. Closes with "a caller without the rule is named".
set -euo pipefail
src=${1:?source folder}
here=$(cd "$(dirname "$0")" && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/sdk/ops" "$tree/client"
cp "$src"/sdk/ops/*.def "$tree/sdk/ops/"
cp -r "$src/client/commands" "$tree/client/"
bash "$here/acts_under_path_callers_test.sh" "$tree" >/dev/null
echo 'CLIENT_OP(DeleteWidgetsInPath, void, (const int& in), (in), DeleteWidgetsInPath)' >>"$tree/sdk/ops/items.def"
mkdir -p "$tree/client/commands/widgets"
printf 'void run(Client* c) { (void)c->DeleteWidgetsInPath(1); }\n' >"$tree/client/commands/widgets/widgets.cpp"
if out=$(bash "$here/acts_under_path_callers_test.sh" "$tree"); then
  echo "the check passed a caller of DeleteWidgetsInPath without the rule" >&2
  exit 1
fi
grep -q "widgets/widgets.cpp calls DeleteWidgetsInPath" <<<"$out" || { echo "the check did not name the caller: $out" >&2; exit 1; }
echo "a caller without the rule is named"
