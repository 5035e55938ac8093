#!/usr/bin/env bash
# The checks of the source tree (scripts/check-layers, scripts/check-reflect)
# on small trees of their own: each passes a clean tree and fails, naming
# the file and line, on the fault it is for; and scripts/format, which
# formats C++ files and leaves every other file as it is.
#   check_scripts_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# expect NAME STATUS OUTPUT-LINE COMMAND...: the command ends with STATUS and
# prints OUTPUT-LINE (a whole line; "" for no check of the output).
expect() {
  local name=$1 want=$2 line=$3 got=0 out
  shift 3
  out=$("$@" 2>&1) || got=$?
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name: exit $got, want $want; output:" >&2
    echo "$out" >&2
    fail=1
  elif [ -n "$line" ] && ! grep -qxF -- "$line" <<<"$out"; then
    echo "FAILED: $name: no line '$line' in:" >&2
    echo "$out" >&2
    fail=1
  fi
}

# A tree of three layers: core at the bottom, sdk over it, client over both;
# a test of sdk may include the fakes.
tree=$work/layers
mkdir -p "$tree/src/core" "$tree/src/sdk/internal" "$tree/src/client" "$tree/tests/fake"
cat >"$tree/ARCHITECTURE.md" <<'MD'
# Architecture

## Layers, from the bottom

| folder | what it holds | may include |
|---|---|---|
| `src/core` | the base | the standard library, fmt |
| `src/sdk` | the client | core (`internal/wire.h`: core) |
| `src/client` | the program | everything above |
| `tests/fake` | the fakes | everything below `src/client` |

## Next
MD
printf '#include <string>\n' >"$tree/src/core/error.h"
printf '#include "core/error.h"\n#include "sdk/internal/wire.h"\n' >"$tree/src/sdk/client.h"
printf '#include "core/error.h"\n' >"$tree/src/sdk/internal/wire.h"
printf '#include "fake/server.h"\n#include "sdk/client.h"\n' >"$tree/src/sdk/client_test.cpp"
printf '#include "sdk/client.h"\n#include "core/error.h"\n' >"$tree/src/client/main.cpp"
printf '#include "sdk/client.h"\n' >"$tree/tests/fake/server.h"
expect "a tree whose includes run down" 0 "every include stays within its layer's row of ARCHITECTURE.md" \
  python3 "$root/scripts/check-layers" "$tree"

printf '#include "client/main.h"\n' >>"$tree/src/sdk/client.h"
expect "an include of a layer above" 1 "src/sdk/client.h:3: src/sdk includes src/client: client/main.h" \
  python3 "$root/scripts/check-layers" "$tree"
sed -i '$d' "$tree/src/sdk/client.h"

printf '#include "sdk/client.h"\n' >>"$tree/src/sdk/internal/wire.h"
expect "a part with a list of its own" 1 "src/sdk/internal/wire.h:2: src/sdk includes src/sdk: sdk/client.h" \
  python3 "$root/scripts/check-layers" "$tree"
sed -i '$d' "$tree/src/sdk/internal/wire.h"

printf '#include "fake/server.h"\n' >>"$tree/src/sdk/client.h"
expect "the fakes from the program's code" 1 "src/sdk/client.h:3: src/sdk includes tests/fake: fake/server.h" \
  python3 "$root/scripts/check-layers" "$tree"
sed -i '$d' "$tree/src/sdk/client.h"

mkdir -p "$tree/src/extra"
expect "a folder without a row" 2 "check-layers: src/extra has no row in the table of layers" \
  python3 "$root/scripts/check-layers" "$tree"
rmdir "$tree/src/extra"

# Records in headers: the deferred form, an empty plain one, a macro that
# opens a definition, and the two faulty forms.
tree=$work/reflect
mkdir -p "$tree/src/types"
cat >"$tree/src/types/good.h" <<'H'
struct A {
  int x;
  void Reflect(reflect::DeferredFields auto& f) { f("x", x); }
};
struct B {
  void Reflect(reflect::Fields&) {}
};
struct C {
  int y;
  void Reflect(reflect::Fields& f);  // defined in good.cpp
};
#define ROW_BEGIN(N) void N::Reflect(::morvelin::reflect::Fields& f) {
H
printf 'void C::Reflect(reflect::Fields& f) { f("y", y); }\n' >"$tree/src/types/good.cpp"
expect "headers that defer their fields" 0 "no header compiles a record's field descriptions in its includers" \
  python3 "$root/scripts/check-reflect" "$tree"

cat >"$tree/src/types/inline.h" <<'H'
struct D {
  int z;
  void Reflect(reflect::Fields& f) { f("z", z); }
};
H
cat >"$tree/src/types/outside.h" <<'H'
struct E {
  int w;
  void Reflect(reflect::Fields& f);
};

inline void E::Reflect(reflect::Fields& f) {
  f("w", w);
}
H
want="src/types/inline.h:3: a Reflect(reflect::Fields&) with fields in a header: take \`reflect::DeferredFields auto& f\`, or define it in the header's unit"
expect "a Reflect with fields in its class" 1 "$want" python3 "$root/scripts/check-reflect" "$tree"
want="src/types/outside.h:6: a Reflect(reflect::Fields&) with fields in a header: take \`reflect::DeferredFields auto& f\`, or define it in the header's unit"
expect "a Reflect with fields after its class" 1 "$want" python3 "$root/scripts/check-reflect" "$tree"

# The formatter rewrites a C++ file and leaves a shell script as it was.
dir=$work/format
mkdir -p "$dir"
printf 'int  main( ){return 0;}\n' >"$dir/main.cpp"
cat >"$dir/script.sh" <<'SH'
cat <<'H'
int  x;
H
want="a line"
SH
cp "$dir/main.cpp" "$dir/script.sh" "$work/"
expect "the formatter given a C++ file and a shell script" 1 \
  "scripts/format: $dir/script.sh is not a C++ file: left as it is" "$root/scripts/format" "$dir/main.cpp" "$dir/script.sh"
if ! cmp -s "$dir/script.sh" "$work/script.sh"; then
  echo "FAILED: the formatter changed a shell script" >&2
  fail=1
fi
if cmp -s "$dir/main.cpp" "$work/main.cpp"; then
  echo "FAILED: the formatter left a C++ file unformatted" >&2
  fail=1
fi

[ "$fail" = 0 ] && echo "the tree checks pass clean trees and name each planted fault"
exit "$fail"
