#!/usr/bin/env bash
# The shell scripts of the tree parse, and the test of the tree checks
# cannot pass by accident:
#   scripts_test.sh <repository root>
# every shell script (a *.sh file, one whose first line runs sh or bash, or
# a file of scripts/ that others source) parses under `bash -n` without an error or a warning (a here-document left
# open swallows the rest of its script, which bash only warns about); the
# test of the tree checks, run as ctest runs it (closing_line.sh), fails
# against a root whose checks always print success, and fails when the
# test is cut short.
set -euo pipefail
root=${1:?repository root}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
closing="the tree checks pass clean trees and name each planted fault"

# parses FILE: bash reads the whole file without an error or a warning.
parses() {
  local err
  err=$(bash -n "$1" 2>&1) && [ -z "$err" ] || {
    echo "FAILED: $1 does not parse cleanly: ${err:-exit status}" >&2
    return 1
  }
}

# The files of the tree (git's list where the tree is a clone).
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git -C "$root" ls-files -z --cached --others --exclude-standard)
else
  mapfile -d '' files < <(cd "$root" && find . -path ./.git -prune -o -path './build*' -prune -o -type f -printf '%P\0')
fi
count=0
for f in "${files[@]}"; do
  path=$root/$f
  [ -f "$path" ] || continue
  first=
  [[ $f == *.sh ]] || IFS= read -r first <"$path" || true
  # A script that others source (scripts/ccache-env) has no first line of its own.
  if [[ $f == *.sh || $first =~ ^#!.*[/\ ](ba)?sh(\ |$) || ($f =~ ^scripts/[^./]+$ && $first != '#!'*) ]]; then
    count=$((count + 1))
    parses "$path" || fail=1
  fi
done
if [ "$count" = 0 ]; then
  echo "FAILED: no shell script found under $root" >&2
  fail=1
fi

# The parse check itself on a here-document that is never closed.
printf 'cat <<'"'"'H'"'"'\ntext\nH want=1\necho done\n' >"$work/open.sh"
if parses "$work/open.sh" 2>/dev/null; then
  echo "FAILED: a script whose here-document is never closed passed the parse check" >&2
  fail=1
fi

# runs_clean NAME ROOT [SCRIPT]: the test of the tree checks passes against ROOT (its data from this tree).
runs_clean() {
  "$here/closing_line.sh" "$closing" bash "${3:-$here/check_scripts_test.sh}" "$2" "$root" >"$work/out" 2>&1
}
# A root where one check (or both) prints its success line whatever the
# tree, the other being the tree's own.
layers_ok='print("every include stays within its layer'"'"'s row of ARCHITECTURE.md")'
reflect_ok='print("no header compiles a record'"'"'s field descriptions in its includers")'
for stubbed in check-layers check-reflect both; do
  stub=$work/stub-$stubbed
  mkdir -p "$stub/scripts"
  cp "$root/scripts/check-layers" "$root/scripts/check-reflect" "$root/scripts/source_kinds.py" "$root/scripts/format" \
    "$stub/scripts/"
  case $stubbed in check-layers | both) printf '%s\n' "$layers_ok" >"$stub/scripts/check-layers" ;; esac
  case $stubbed in check-reflect | both) printf '%s\n' "$reflect_ok" >"$stub/scripts/check-reflect" ;; esac
  if runs_clean "$stubbed always succeeds" "$stub"; then
    echo "FAILED: the test of the tree checks passed when $stubbed always succeeds:" >&2
    cat "$work/out" >&2
    fail=1
  fi
done
# And a formatter that rewrites every file it is given.
stub=$work/stub-format
mkdir -p "$stub/scripts"
cp "$root/scripts/check-layers" "$root/scripts/check-reflect" "$root/scripts/source_kinds.py" "$stub/scripts/"
printf '#!/usr/bin/env bash\nclang-format -i --style=file -- "$@"\n' >"$stub/scripts/format"
chmod +x "$stub/scripts/format"
if runs_clean "a formatter of every file" "$stub"; then
  echo "FAILED: the test of the tree checks passed a formatter that rewrites a shell script:" >&2
  cat "$work/out" >&2
  fail=1
fi
# The test cut short at a quarter, a half and three quarters of its lines.
lines=$(wc -l <"$here/check_scripts_test.sh")
for part in 1 2 3; do
  head -n $((lines * part / 4)) "$here/check_scripts_test.sh" >"$work/cut.sh"
  if runs_clean "cut short" "$root" "$work/cut.sh"; then
    echo "FAILED: the test of the tree checks passed when cut after $((lines * part / 4)) of its $lines lines" >&2
    fail=1
  fi
done
# And whole, against this tree: it passes.
if ! runs_clean "the whole test" "$root"; then
  echo "FAILED: the test of the tree checks failed against $root:" >&2
  cat "$work/out" >&2
  fail=1
fi

[ "$fail" = 0 ] && echo "every shell script parses and the test of the tree checks runs to its end"
exit "$fail"
