#!/usr/bin/env bash
# The checks of the source tree (scripts/check-layers, scripts/check-reflect)
# on small trees of their own: each passes a clean tree and fails, naming
# the file and line, on the fault it is for; the warnings check
# (warnings_test.py) on a build folder of its own; and scripts/format, which
# formats C++ files, leaves every other file as it is, and leaves the row
# tables out of a run over the whole tree.
#   check_scripts_test.sh <repository root> [<tree>]
# The scripts come from the root; the warnings check, the row tables and
# the .clang-format the formatter's run reads from the tree (the root's own
# by default).
set -euo pipefail
root=${1:?repository root}
data=${2:-$root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

# expect NAME STATUS OUTPUT-LINE COMMAND...
. "$data/tests/tree_checks/expect.sh"

# expect_lines NAME STATUS COMMAND...: the command ends with STATUS and
# prints each line of the array `lines` (its output is kept in $work/out).
expect_lines() {
  local name=$1 want=$2 got=0 l
  shift 2
  "$@" >"$work/out" 2>&1 || got=$?
  if [ "$got" != "$want" ]; then
    echo "FAILED: $name: exit $got, want $want; output:" >&2
    cat "$work/out" >&2
    fail=1
    return
  fi
  for l in "${lines[@]}"; do
    if ! grep -qxF -- "$l" "$work/out"; then
      echo "FAILED: $name: no line '$l' in:" >&2
      cat "$work/out" >&2
      fail=1
    fi
  done
}

# plant FILE LINE...: appends the lines to FILE until the next unplant.
plant() {
  planted=$1
  shift
  cp "$planted" "$work/planted"
  printf '%s\n' "$@" >>"$planted"
}
unplant() { cp "$work/planted" "$planted"; }

layers() { python3 "$root/scripts/check-layers" "$tree"; }

# A tree of layers: core at the bottom, the command line and sdk over it,
# then the gateway and the importers (which may include the gateway), a
# gateway's client that only the program may include (and the fakes its
# operation table), the program over all of them, the fakes, the end-to-end
# tests; a test of sdk may include the fakes and the end-to-end fixtures.
tree=$work/layers
mkdir -p "$tree"/src/{core/text,cli,sdk/internal,gateway,importers,api_client,client/config} "$tree"/tests/{fake,e2e,peer}
cat >"$tree/ARCHITECTURE.md" <<'MD'
# Architecture

## Layers, from the bottom

| folder | what it holds | may include |
|---|---|---|
| `src/core` | the base | the standard library, fmt |
| `src/cli` | the command line | core |
| `src/sdk` | the client | core (`internal/wire.h`: core) |
| `src/gateway` | the gateway | everything above |
| `src/importers` | the importers | everything above |
| `src/api_client` | a gateway's client | core; included by client (`operations.def`: client, tests/fake) alone |
| `src/client` | the program | everything above |
| `tests/fake` | the fakes | everything below `src/client` |
| `tests/e2e` | the end-to-end tests | everything above |

## Next
MD
printf '#include <string>\n' >"$tree/src/core/error.h"
printf '#include "../error.h"\n' >"$tree/src/core/text/format.h"
printf '#include "core/error.h"\n' >"$tree/src/cli/ask.h"
printf '#include "core/error.h"\n#include "sdk/internal/wire.h"\n#include <core/text/format.h>\n' >"$tree/src/sdk/client.h"
printf '#include "core/error.h"\n' >"$tree/src/sdk/internal/wire.h"
printf '#include "fake/server.h"\n#include "sdk/client.h"\n#include "e2e/road.h"\n' >"$tree/src/sdk/client_test.cpp"
printf '#include "sdk/client.h"\n#include "cli/ask.h"\n' >"$tree/src/gateway/relay.h"
printf '#include "gateway/relay.h"\n' >"$tree/src/importers/importer.h"
printf '#include "core/error.h"\n' >"$tree/src/api_client/operations.h"
printf 'OP(list)\n' >"$tree/src/api_client/operations.def"
printf '#include "core/error.h"\n' >"$tree/src/client/config/file_lock.h"
printf '#include "core/error.h"\n' >"$tree/src/client/main.h"
printf '#include "main.h"\n#include "sdk/client.h"\n#include "api_client/operations.h"\n#include "importers/importer.h"\n' \
  >"$tree/src/client/main.cpp"
printf '#include "sdk/client.h"\n#include "api_client/operations.def"\n' >"$tree/tests/fake/server.h"
printf '#include "fake/server.h"\n#include "client/main.h"\n' >"$tree/tests/e2e/road.h"
printf '#include "core/error.h"\n' >"$tree/tests/peer/peer.h"
expect "a tree whose includes run down" 0 "every include stays within its layer's row of ARCHITECTURE.md" layers

plant "$tree/src/sdk/client.h" '#include "client/main.h"'
expect "an include of a layer above" 1 "src/sdk/client.h:4: src/sdk includes src/client: client/main.h" layers
unplant

plant "$tree/src/sdk/internal/wire.h" '#include "sdk/client.h"'
expect "a part with a list of its own" 1 "src/sdk/internal/wire.h:2: src/sdk includes src/sdk: sdk/client.h" layers
unplant

plant "$tree/src/sdk/client.h" '#include "fake/server.h"'
expect "the fakes from the program's code" 1 "src/sdk/client.h:4: src/sdk includes tests/fake: fake/server.h" layers
unplant

plant "$tree/src/core/text/format.h" '#include "../../cli/ask.h"'
expect "a layer above by a path from the includer's folder" 1 \
  "src/core/text/format.h:2: src/core includes src/cli: ../../cli/ask.h" layers
unplant

plant "$tree/src/core/error.h" '#include <client/config/file_lock.h>'
expect "a layer above in angle brackets" 1 \
  "src/core/error.h:2: src/core includes src/client: client/config/file_lock.h" layers
unplant

plant "$tree/src/gateway/relay.h" '#include <toml++/toml.h>'
expect "the TOML library past its one header" 1 \
  "src/gateway/relay.h:3: the TOML library is included through src/infra/config/toml_library.h alone" layers
unplant

plant "$tree/src/sdk/client.h" '#include \' '  "client/main.h"'
expect "an include split by a line continuation" 1 "src/sdk/client.h:4: src/sdk includes src/client: client/main.h" layers
unplant

plant "$tree/src/sdk/client.h" '# \' 'include "client/main.h"'
expect "a directive split by a line continuation" 1 "src/sdk/client.h:4: src/sdk includes src/client: client/main.h" layers
unplant

plant "$tree/src/gateway/relay.h" '#include "api_client/operations.h"'
expect "the gateway's client from the gateway" 1 \
  "src/gateway/relay.h:3: src/gateway includes src/api_client: api_client/operations.h" layers
unplant

plant "$tree/tests/fake/server.h" '#include "api_client/operations.h"'
expect "a folder that only the program may include, from the fakes" 1 \
  "tests/fake/server.h:3: tests/fake includes src/api_client, which only src/client may include: api_client/operations.h" \
  layers
unplant

plant "$tree/src/gateway/relay.h" '#include "importers/importer.h"'
expect "two rows of the same list that include each other" 1 \
  "src/gateway/relay.h:3: src/gateway includes src/importers: importers/importer.h" layers
unplant

plant "$tree/src/sdk/client.h" '#include "e2e/road.h"'
expect "an end-to-end fixture from the program's code" 1 "src/sdk/client.h:4: src/sdk includes tests/e2e: e2e/road.h" layers
unplant

plant "$tree/src/sdk/client_test.cpp" '#include "peer/peer.h"'
expect "a file of the tree outside every row" 1 \
  "src/sdk/client_test.cpp:4: src/sdk includes tests/peer/peer.h, which no row of the table holds: peer/peer.h" layers
unplant

# The forms of a directive that the compiler follows, each in a file of its
# own, all judged in one run: through a macro (one the file defines, one
# another file defines, one defined to no name, here or anywhere), after a comment,
# #include_next (which goes on in tests/ after src/), the digraph of #, and
# an include in a header of any kind; none in a comment or a string.
forms=$tree/src/sdk/forms
mkdir -p "$forms"
printf '#define UP "client/main.h"\n#include UP\n' >"$forms/macro.h"
printf '#include ROWS\n' >"$forms/rows.inc"
printf '#define ROWS "sdk/internal/wire.h"\n#include "sdk/forms/rows.inc"\n' >"$forms/rows.h"
printf '#define ROWS "client/main.h"\n#include "sdk/forms/rows.inc"\n' >"$forms/more_rows.h"
printf '#define PATH(x) #x\n#include PATH(client/main.h)\n#include NOWHERE\n#define ROWS PATH(sdk/client.h)\n#include ROWS\n' \
  >"$forms/unread.h"
printf '/* x */ #include "client/main.h"\n' >"$forms/comment.h"
printf '/* a comment\n   over lines */ # include "client/main.h" // and one after\n' >"$forms/comment_lines.h"
printf '#include_next <fake/server.h>\n' >"$forms/next.h"
printf '%%:include "client/main.h"\n' >"$forms/digraph.h"
printf '// #include "client/main.h"\n/* #include "client/main.h" */\nconst char* s = "#include \\"client/main.h\\"";\n' \
  >"$forms/quiet.h"
lines=(
  'src/sdk/forms/macro.h:2: src/sdk includes src/client: UP ("client/main.h")'
  'src/sdk/forms/rows.inc:1: src/sdk includes src/client: ROWS ("client/main.h")'
  "src/sdk/forms/unread.h:2: an include through a macro not defined to a quoted or angled name: PATH(client/main.h)"
  "src/sdk/forms/unread.h:3: an include through a macro not defined to a quoted or angled name: NOWHERE"
  "src/sdk/forms/unread.h:5: an include through a macro not defined to a quoted or angled name: ROWS"
  "src/sdk/forms/comment.h:1: src/sdk includes src/client: client/main.h"
  "src/sdk/forms/comment_lines.h:2: src/sdk includes src/client: client/main.h"
  "src/sdk/forms/next.h:1: src/sdk includes tests/fake: fake/server.h"
  "src/sdk/forms/digraph.h:1: src/sdk includes src/client: client/main.h"
)
for kind in inl tpp h++ tcc ipp hxx; do
  printf '#include "core/error.h"\n#include "client/main.h"\n' >"$forms/detail.$kind"
  lines+=("src/sdk/forms/detail.$kind:2: src/sdk includes src/client: client/main.h")
done
expect_lines "the forms of a directive" 1 layers
if grep -q -e '^src/sdk/forms/quiet\.h:' -e 'sdk/internal/wire\.h' "$work/out"; then
  echo "FAILED: an include in a comment or a string, or one of its own layer through a macro, was named:" >&2
  cat "$work/out" >&2
  fail=1
fi
rm -r "$forms"

# The same tree built (with Ninja, its compile commands beside it): what the
# compiler opened is judged too, and the text of the files no unit compiles
# still is. The program's folder is an include folder of these units too.
built=$work/built
cp -r "$tree" "$built"
printf '#include "sdk/client.h"\n' >"$built/src/sdk/client.cpp"
mkdir -p "$built/build"
flags="-I$built/src -I$built/tests -I$built/src/client"
{
  printf 'rule cxx\n  command = c++ %s -MD -MF $out.d -c $in -o $out\n  depfile = $out.d\n  deps = gcc\n' "$flags"
  for u in sdk/client client/main; do printf 'build %s.o: cxx %s\n' "${u//\//_}" "$built/src/$u.cpp"; done
} >"$built/build/build.ninja"
{
  printf '['
  sep=
  for u in sdk/client client/main; do
    printf '%s\n{"directory": "%s", "command": "c++ %s -c %s -o %s.o", "file": "%s"}' \
      "$sep" "$built/build" "$flags" "$built/src/$u.cpp" "${u//\//_}" "$built/src/$u.cpp"
    sep=,
  done
  printf '\n]\n'
} >"$built/build/compile_commands.json"
compile() { ninja -C "$built/build" >"$work/build.log" 2>&1 || cat "$work/build.log" >&2; }
built_layers() { python3 "$root/scripts/check-layers" "$built" "$built/build"; }
compile
expect "a built tree whose includes run down" 0 "every include stays within its layer's row of ARCHITECTURE.md" built_layers

# Three plants at once: a unit's include through an include folder of its
# own, an include through a macro that the text cannot read (as the
# compiler followed it), and a header no unit includes (by its text).
cp "$built/src/sdk/client.cpp" "$built/src/sdk/client.h" "$work/"
printf '#include "main.h"\n' >>"$built/src/sdk/client.cpp"
printf '#define PATH(x) #x\n#include PATH(client/main.h)\n' >>"$built/src/sdk/client.h"
printf '#include "client/main.h"\n' >"$built/src/sdk/unused.h"
compile
lines=(
  "src/sdk/client.cpp:2: src/sdk includes src/client: main.h"
  "src/sdk/client.h:5: src/sdk includes src/client: PATH(client/main.h)"
  "src/sdk/unused.h:1: src/sdk includes src/client: client/main.h"
)
expect_lines "a built tree's includes as the compiler followed them" 1 built_layers
if grep -q 'not defined to a quoted or angled name' "$work/out"; then
  echo "FAILED: an include the compiler followed was named as one the check cannot read:" >&2
  cat "$work/out" >&2
  fail=1
fi
expect_lines "the root's build folder when none is given" 1 python3 "$root/scripts/check-layers" "$built"
cp "$work/client.cpp" "$work/client.h" "$built/src/sdk/"
rm "$built/src/sdk/unused.h"
compile
expect "the built tree again, after the plants" 0 "every include stays within its layer's row of ARCHITECTURE.md" \
  built_layers

mkdir -p "$tree/src/extra"
expect "a folder without a row" 2 "check-layers: src/extra has no row in the table of layers" layers
rmdir "$tree/src/extra"

expect "the tree again, after the plants" 0 "every include stays within its layer's row of ARCHITECTURE.md" layers

# Records in headers: the deferred form (also const, with an attribute), an
# empty plain one, a declaration, calls of Reflect in bodies, a macro that
# opens a definition; then each faulty form in a header of its own.
tree=$work/reflect
mkdir -p "$tree/src/types"
cat >"$tree/src/types/good.h" <<'H'
struct A {
  int x;
  void Reflect(reflect::DeferredFields auto& f) { f("x", x); }
};
struct B {
  void Reflect(reflect::Fields&) {}
  void Reflect(reflect::Fields& f) const noexcept {}
};
struct C {
  int y;
  void Reflect(reflect::Fields& f);  // defined in good.cpp
  void Reflect(reflect::Fields& f) const;
};
struct D {
  int z;
  void Reflect([[maybe_unused]] ::morvelin::reflect::DeferredFields auto& f) const { f("z", z); }
};
inline void Describe(C& c, reflect::Fields& f) { c.Reflect(f); }
template <class T>
concept Reflected = requires(T t, reflect::Fields& f) { t.Reflect(f); };
// void Reflect(reflect::Fields& f) { f("in a comment", 1); }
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
printf 'struct F {\n  int a;\n  void Reflect(reflect::Fields& f) const {\n    f("a", a);\n  }\n};\n' \
  >"$tree/src/types/const.h"
printf 'struct G {\n  int a;\n  void Reflect(reflect::Fields& f) noexcept { f("a", a); }\n};\n' >"$tree/src/types/noexcept.h"
printf 'using Sink = reflect::Fields;\nstruct H {\n  int a;\n  void Reflect(Sink& f) { f("a", a); }\n};\n' \
  >"$tree/src/types/alias.h"
printf 'struct I {\n  int a;\n  void Reflect([[maybe_unused]] reflect::Fields& f) { f("a", a); }\n};\n' \
  >"$tree/src/types/attribute.h"
printf 'struct J {\n  int a;\n  void Reflect(reflect::Fields& f) { f("a", a); }\n};\n' >"$tree/src/types/record.hh"
printf 'struct K {\n  int a;\n  template <class V>\n  void Reflect(V& v) { v("a", a); }\n};\n' \
  >"$tree/src/types/visitor.hpp"
printf 'struct L {\n  int a;\n  void Reflect(reflect::Fields& f) try {\n    f("a", a);\n  } catch (...) {\n  }\n};\n' \
  >"$tree/src/types/try.h"
why=": a Reflect with fields in a header that does not take \`reflect::DeferredFields auto& f\`: take it, or define the Reflect in the header's unit"
for c in "inline.h:3 in its class" "outside.h:6 after its class" "const.h:3 that is const" \
  "noexcept.h:3 that is noexcept" "alias.h:4 over an alias of Fields" "attribute.h:3 with an attribute before Fields" \
  "record.hh:3 in a .hh header" "visitor.hpp:4 over a visitor of any type" \
  "try.h:3 whose body is a function-try-block"; do
  expect "a Reflect with fields ${c#* }" 1 "src/types/${c%% *}$why" python3 "$root/scripts/check-reflect" "$tree"
done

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

# The warnings check on a build folder of its own: test code is what the
# build's test_code_targets.txt names, whatever a target's name.
build=$work/warnings
mkdir -p "$build"
unit() { # unit TARGET OPTIONS...: a compile command of one unit of TARGET
  local target=$1
  shift
  printf '{"directory": "%s", "command": "c++ -Wall %s -o src/CMakeFiles/%s.dir/a.cpp.o -c a.cpp", "file": "a.cpp"}' \
    "$build" "$*" "$target"
}
commands() { # commands [UNIT...]: the program's required libraries and binary, a test program, and the units given
  {
    printf '[\n'
    for t in mv_core mv_remote_sqldb mv_pki_utils morvelin; do unit "$t"; printf ',\n'; done
    unit peer_runner -Wno-maybe-uninitialized
    for u in "$@"; do printf ',\n%s' "$u"; done
    printf '\n]\n'
  } >"$build/compile_commands.json"
}
warnings() { python3 "$data/tests/tree_checks/warnings_test.py" "$build" GNU; }
printf 'peer_runner\n' >"$build/test_code_targets.txt"
commands "$(unit sdk_test)"
expect "test code named by the build's list" 0 "the program's own code builds with -Wmaybe-uninitialized" warnings
commands "$(unit helper_test -Wno-maybe-uninitialized)"
expect "program code whose name ends in _test" 1 \
  "FAILED: src/CMakeFiles/helper_test.dir/a.cpp.o is not compiled with -Wmaybe-uninitialized" warnings
rm "$build/test_code_targets.txt"
expect "a build without the list of test code" 1 "FAILED: no $build/test_code_targets.txt: configure the build again" \
  warnings

# A run over the whole tree leaves every table (*.def, *.inc) as it is: a
# git tree of this tree's own tables, its .clang-format and a C++ file that
# the run does format.
copy=$work/format-tree
mkdir -p "$copy/scripts"
cp "$root/scripts/format" "$copy/scripts/"
cp "$data/.clang-format" "$copy/"
tables=0
while IFS= read -r -d '' f; do
  mkdir -p "$copy/$(dirname "$f")"
  cp "$data/$f" "$copy/$f"
  tables=$((tables + 1))
done < <(cd "$data" && find src tests bench fuzz \( -name '*.def' -o -name '*.inc' \) -type f -print0)
printf 'int  main( ){return 0;}\n' >"$copy/main.cpp"
git -C "$copy" init -q && git -C "$copy" add -A
expect "the formatter's run over the whole tree" 0 "" "$copy/scripts/format" </dev/null
if [ "$tables" = 0 ]; then
  echo "FAILED: no table (*.def, *.inc) under $data" >&2
  fail=1
fi
if cmp -s "$copy/main.cpp" "$work/main.cpp"; then
  echo "FAILED: the formatter's run over the whole tree left a C++ file unformatted" >&2
  fail=1
fi
git -C "$copy" diff --name-only -- '*.def' '*.inc' >"$work/tables-changed"
if [ -s "$work/tables-changed" ]; then
  echo "FAILED: the formatter's run over the whole tree rewrote tables:" >&2
  cat "$work/tables-changed" >&2
  fail=1
fi

[ "$fail" = 0 ] && echo "the tree checks pass clean trees and name each planted fault"
exit "$fail"
