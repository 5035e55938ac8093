#!/usr/bin/env bash
# scripts/untouched-home, which the test run goes through: the command runs
# with a HOME and a temporary folder of its own (TMPDIR, TEST_TMPDIR) and,
# where one can be made, a /tmp of its own; a run that leaves nothing passes,
# whatever another program makes in the machine's /tmp meanwhile, and one
# that leaves a file in its temporary folder, a new entry at the top of /tmp
# or a file below the account's home fails, naming it; the command's own
# failure wins. Without a /tmp of its own (MORVELIN_UNTOUCHED_SHARED_TMP=1)
# the new entries of /tmp are told apart by owner, and the homes judged by
# time. Its folders are not made in a TMPDIR another account could change
# the entries of, nor opened to others once swapped for something else.
#   untouched_home_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
run=$root/scripts/untouched-home
fail=0
work=$(mktemp -d)
# A folder of the test's own below /tmp, wherever TMPDIR is.
below_tmp=$(mktemp -d /tmp/mv-untouched-below-XXXXXX)
trap 'rm -rf "$work" "$below_tmp"' EXIT
# Another account's sibling process reaches its pipes.
chmod 0711 "$work"

# expect NAME STATUS OUTPUT-LINE COMMAND...
. "$(dirname "$0")/expect.sh"
# failed WHAT: the check failed.
failed() {
  echo "FAILED: $1" >&2
  fail=1
}

# Whether the run gets a /tmp of its own: a file in the machine's /tmp is
# then out of its sight. As root (as CI runs) it must.
seen=$(mktemp /tmp/mv-untouched-seen-XXXXXX)
private=0
[ "$("$run" sh -c '[ -e "$1" ] || echo own' sh "$seen" 2>/dev/null)" = own ] && private=1
rm -f "$seen"
if [ "$private" = 0 ] && { [ "$(id -u)" = 0 ] || [ "${CI:-}" = true ]; }; then
  failed "the run was given no /tmp of its own:"
  "$run" true >&2 || true
fi
# Where it has none, other programs' entries at the top of /tmp are told
# apart by owner only: the pass rows leave out whatever the tests running
# beside this one make as the same account meanwhile.
others=
[ "$private" = 1 ] || others='*'

# The folders the command is given: fresh, apart, and not the caller's; in
# a /tmp of its own that every account may write (sticky, as /tmp is), with
# the machine's port locks at their place.
outer_tmp=${TMPDIR:-/tmp}
check='[ -d "$HOME" ] && [ -d "$TMPDIR" ] && [ "$TEST_TMPDIR" = "$TMPDIR" ] && [ "$HOME" != "$TMPDIR" ] &&
  [ "$TMPDIR" != "$0" ] && [ -z "$(ls -A "$TMPDIR")" ] && d=$(mktemp -d) && [ "${d%/*}" = "$TMPDIR" ] &&
  rm -rf "$d"'
if [ "$private" = 1 ]; then
  mkdir -p -m 1777 /tmp/morvelin-test-ports
  # The marker has a port lock's form (digits alone), past any port, so that
  # a run of the suite beside this one, which sees the same folder, never
  # takes it for an entry its own run left there.
  lock=/tmp/morvelin-test-ports/$((1000000 + $$))$RANDOM
  (set -C && : >"$lock")
  # Beside its HOME, TMPDIR and the port locks, /tmp holds only the way to
  # the folders the run sees at their own paths (the checkout, its build
  # folder, the folder its argument names, the home it was started with),
  # where those are below /tmp.
  ways=
  machine_tmp=$(cd /tmp && pwd -P)
  for f in "$root" "$root/build" "$outer_tmp" "$HOME"; do
    f=$(cd "$f" 2>/dev/null && pwd -P) || continue
    if [[ $f == "$machine_tmp"/* ]]; then
      f=${f#"$machine_tmp"/}
      ways+=" ${f%%/*}"
    fi
  done
  check+=' && [ "$(stat -c %a /tmp)" = 1777 ] && [ -e "$1" ] &&
    [ "$(ls -A /tmp | LC_ALL=C sort)" = "$(printf "%s\n" morvelin-test-ports "${HOME##*/}" "${TMPDIR##*/}" $2 | LC_ALL=C sort -u)" ]'
else
  lock=
fi
MORVELIN_TEST_TMP_OTHERS=$others expect "a run that leaves nothing" 0 "" "$run" sh -c "$check" "$outer_tmp" "$lock" "${ways:-}"
[ -z "$lock" ] || rm -f "$lock"

MORVELIN_TEST_TMP_OTHERS=$others expect "a file left in the temporary folder" 1 "  f left.pem" \
  "$run" sh -c 'mkdir "$TMPDIR/mine" && rmdir "$TMPDIR/mine" && touch "$TMPDIR/left.pem"'

probe=$(mktemp -u /tmp/mv-untouched-probe-XXXXXX)
expect "a new entry at the top of /tmp" 1 "  ${probe##*/}" "$run" mkdir "$probe"
if [ "$private" = 1 ]; then
  [ ! -e "$probe" ] || failed "the probe $probe was made in the machine's /tmp"
else
  [ -d "$probe" ] || failed "the probe $probe was not made"
fi
rmdir "$probe" 2>/dev/null || true

# A run of the script inside the command (as this test is, in the suite's
# run) names what it found to its caller alone: its lines never go to the
# outer run's report, nor make a file of the report's name in the outer
# run's /tmp, which would fail that run for nothing.
if [ "$private" = 1 ]; then
  report=$(mktemp /tmp/mv-untouched-report-XXXXXX)
  out=$(MORVELIN_UNTOUCHED_REPORT=$report "$run" "$run" mkdir "$probe" 2>&1) && got=0 || got=$?
  [ "$got" = 1 ] || failed "a run inside a run: exit $got, want 1 (the inner run's); output: $out"
  grep -qxF -- "  ${probe##*/}" <<<"$out" || failed "a run inside a run: the inner run named no ${probe##*/}: $out"
  [ "$(grep -c '^untouched-home: ' <<<"$out")" = 1 ] || failed "a run inside a run: the outer run named something: $out"
  [ ! -s "$report" ] || failed "a run inside a run: the outer run's report holds: $(cat "$report")"
  rm -f "$report"
fi

# beside NAME ENTRY SIBLING-PREFIX...: the command runs while a sibling
# process (run through SIBLING-PREFIX) makes ENTRY in the machine's /tmp,
# and passes (its output in $out).
beside() {
  local name=$1 entry=$2
  shift 2
  rm -f "$work/started" "$work/made"
  mkfifo -m 0666 "$work/started" "$work/made"
  "$@" sh -c 'read -r _ <"$1" && mkdir "$2" && echo >"$3"' sibling "$work/started" "$entry" "$work/made" &
  local sibling=$!
  local got=0
  out=$("$run" sh -c 'echo >&3 && read -r _ <&4' 3<>"$work/started" 4<>"$work/made" 2>&1) || got=$?
  [ "$got" = 0 ] || failed "$name: exit $got, want 0; output: $out"
  wait "$sibling" || failed "$name: the sibling failed"
  [ -d "$entry" ] || failed "$name: the sibling made no $entry"
  rmdir "$entry" 2>/dev/null || true
}
if [ "$private" = 1 ]; then
  beside "a clean run beside another program making an entry in /tmp" "$(mktemp -u /tmp/mv-untouched-sibling-XXXXXX)"
fi

# A file below the account's real home, made by a program that finds the
# home through the password database, is named; in the run's namespace the
# real home is not changed.
real_home=$(getent passwd "$(id -u)" | cut -d: -f6)
if [ "$private" = 1 ] && [ -d "$real_home" ] && [ -w "$real_home" ]; then
  deep=$(mktemp -u "$real_home/.mv-untouched-deep-XXXXXX")
  expect "a file made below the real home" 1 "  f ${deep##*/}/deeper/settings" "$run" sh -c \
    'h=$(getent passwd "$(id -u)" | cut -d: -f6) && mkdir -p "$h/$1/deeper" && echo x >"$h/$1/deeper/settings"' \
    sh "${deep##*/}"
  [ ! -e "$deep" ] || {
    failed "the run changed the real home: $deep"
    rm -rf "$deep"
  }
fi

# A run inside a run that overlaid the real home leaves that home to it, the
# inner run judged by time or not: what the inner command writes there is
# named once, by the run that overlaid it, and what another program writes
# to the real home meanwhile (a build beside the run) fails neither.
if [ "$private" = 1 ] && [ -d "$real_home" ] && [ -w "$real_home" ]; then
  inner=$(mktemp -u "$real_home/.mv-untouched-inner-XXXXXX")
  out=$("$run" env MORVELIN_UNTOUCHED_SHARED_TMP=1 "$run" sh -c \
    'h=$(getent passwd "$(id -u)" | cut -d: -f6) && echo x >"$h/$1"' sh "${inner##*/}" 2>&1) && got=0 || got=$?
  [ "$got" = 1 ] || failed "a write below the real home inside a run inside a run: exit $got, want 1; output: $out"
  [ "$(grep -cxF -- "  f ${inner##*/}" <<<"$out")" = 1 ] ||
    failed "a write below the real home inside a run inside a run: not named once: $out"
  [ ! -e "$inner" ] || {
    failed "the run changed the real home: $inner"
    rm -f "$inner"
  }
  rm -f "$work/started" "$work/made"
  mkfifo "$work/started" "$work/made"
  outside=$(mktemp -u "$real_home/.mv-untouched-beside-XXXXXX")
  sh -c 'read -r _ <"$1" && echo x >"$2" && echo >"$3"' sibling "$work/started" "$outside" "$work/made" &
  sibling=$!
  out=$("$run" env MORVELIN_UNTOUCHED_SHARED_TMP=1 "$run" sh -c 'echo >&3 && read -r _ <&4' \
    3<>"$work/started" 4<>"$work/made" 2>&1) && got=0 || got=$?
  [ "$got" = 0 ] || failed "a run inside a run beside a program writing below the real home: exit $got, want 0; output: $out"
  wait "$sibling" || failed "a run inside a run beside a program writing below the real home: the sibling failed"
  [ -f "$outside" ] || failed "a run inside a run beside a program writing below the real home: the sibling made no $outside"
  rm -f "$outside"
fi

# A checkout of the project (its scripts, a build folder with a program and
# a tree ctest runs) at CLONE: its own untouched-home runs the program named
# by its absolute path and ctest of the tree there, and both pass; what they
# write in the build folder (the program's output, ctest's log) is there
# afterwards.
checkout_runs() {
  local where=$1 clone=$2
  mkdir -p "$clone/build/tree"
  cp -r "$root/scripts" "$clone/"
  printf '#!/bin/sh\necho ran >"$(dirname "$0")/ran"\n' >"$clone/build/prog"
  chmod +x "$clone/build/prog"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(t NONE)\nenable_testing()\nadd_test(NAME t COMMAND %s)\n' \
    "$clone/build/prog" >"$clone/tree.cmake"
  mkdir "$clone/src" && mv "$clone/tree.cmake" "$clone/src/CMakeLists.txt"
  cmake -S "$clone/src" -B "$clone/build/tree" >/dev/null
  MORVELIN_TEST_TMP_OTHERS=$others expect "$where: a program named by its absolute path" 0 "" \
    "$clone/scripts/untouched-home" "$clone/build/prog"
  [ -f "$clone/build/ran" ] || failed "$where: the program's output is not in the build folder"
  MORVELIN_TEST_TMP_OTHERS=$others expect "$where: ctest of a tree built there" 0 "100% tests passed, 0 tests failed out of 1" \
    "$clone/scripts/untouched-home" ctest --test-dir "$clone/build/tree"
  [ -s "$clone/build/tree/Testing/Temporary/LastTest.log" ] || failed "$where: ctest's log is not in the build folder"
  # Started from the checkout, as scripts/test is.
  MORVELIN_TEST_TMP_OTHERS=$others expect "$where: ctest from the checkout" 0 "100% tests passed, 0 tests failed out of 1" \
    sh -c 'cd "$1" && scripts/untouched-home ctest --test-dir build/tree' sh "$clone"
}
if [ "$private" = 1 ]; then
  one=$(mktemp -d /tmp/mv-untouched-clone-XXXXXX)
  checkout_runs "a checkout one level below /tmp" "$one"
  rm -rf "$one"
  two=$(mktemp -d /tmp/mv-untouched-clone-XXXXXX)
  checkout_runs "a checkout two levels below /tmp" "$two/clone"
  rm -rf "$two"
  if [ -d "$real_home" ] && [ -w "$real_home" ]; then
    below=$(mktemp -d "$real_home/.mv-untouched-clone-XXXXXX")
    checkout_runs "a checkout below the home" "$below/src/clone"
    rm -rf "$below"
  fi
fi

# The home's own folders: a relative write from a working folder in the
# home goes through the overlay and is named (the real home unchanged); a
# folder removed and made again, and one whose mode changed, are named.
if [ "$private" = 1 ] && [ -d "$real_home" ] && [ -w "$real_home" ]; then
  mine=$(mktemp -d "$real_home/.mv-untouched-work-XXXXXX")
  mkdir -p "$mine/kept/sub" "$mine/mode"
  echo x >"$mine/kept/sub/file"
  chmod 0755 "$mine/mode"
  rel=${mine#"$real_home"/}
  expect "a relative write from a working folder in the home" 1 "  f $rel/relwrite" \
    sh -c 'cd "$1" && exec "$2" sh -c "echo x >relwrite"' sh "$mine" "$run"
  [ ! -e "$mine/relwrite" ] || failed "a relative write from a working folder in the home reached the real home"
  expect "a folder of the home removed and made again" 1 "  replaced $rel/kept" \
    "$run" sh -c 'rm -rf "$1/kept" && mkdir "$1/kept"' sh "$mine"
  [ -f "$mine/kept/sub/file" ] || failed "a folder removed in the run was removed in the real home"
  expect "a folder of the home whose mode changed" 1 "  mode $rel/mode" "$run" chmod 0700 "$mine/mode"
  [ "$(stat -c %a "$mine/mode")" = 755 ] || failed "a mode changed in the run changed in the real home"
  rm -rf "$mine"
fi

# A home below /tmp is judged as any home is, and so is every folder inside
# it: a relative write from a working folder there, and a write into a
# folder an argument names there, are named and (in a /tmp of the run's own)
# never reach the real folder; the run's own folders there (a checkout, its
# build folder, ctest's tree) are still its own.
tmp_home=$below_tmp/home
mkdir -p "$tmp_home/work" "$tmp_home/given"
HOME=$tmp_home expect "a relative write from a working folder in a home below /tmp" 1 "  f work/rel-zW4q" \
  sh -c 'cd "$1" && exec "$2" sh -c "echo x >rel-zW4q"' sh "$tmp_home/work" "$run"
HOME=$tmp_home expect "a write into an argument's folder in a home below /tmp" 1 "  f given/arg-zW4q" \
  "$run" sh -c 'echo x >"$1/arg-zW4q"' sh "$tmp_home/given"
if [ "$private" = 1 ]; then
  [ ! -e "$tmp_home/work/rel-zW4q" ] || failed "a relative write from a working folder in a home below /tmp reached it"
  [ ! -e "$tmp_home/given/arg-zW4q" ] || failed "a write into an argument's folder in a home below /tmp reached it"
  HOME=$tmp_home checkout_runs "a checkout in a home below /tmp" "$tmp_home/src/clone"
fi
rm -rf "$tmp_home"

# The run's own folders are the checkout, its build folder and ctest's test
# folder, and no other: in a /tmp of the run's own, a working folder below
# /tmp outside any home is judged as a home is, and so is a folder of the
# home MORVELIN_BUILD_DIR names where that is no build tree of the checkout;
# a build tree of the checkout that it names is the run's own, wherever it is.
if [ "$private" = 1 ]; then
  mkdir -p "$below_tmp/plain"
  expect "a relative write from a working folder below /tmp" 1 "  f rel-Hn3v" \
    sh -c 'cd "$1" && exec "$2" sh -c "echo x >rel-Hn3v"' sh "$below_tmp/plain" "$run"
  [ ! -e "$below_tmp/plain/rel-Hn3v" ] || failed "a relative write from a working folder below /tmp reached it"
  rm -rf "$below_tmp/plain"
  if [ -d "$real_home" ] && [ -w "$real_home" ]; then
    not_build=$(mktemp -d "$real_home/.mv-untouched-notbuild-XXXXXX")
    MORVELIN_BUILD_DIR=$not_build expect "a write into a MORVELIN_BUILD_DIR of the home that is no build tree" 1 \
      "  f ${not_build##*/}/out-Hn3v" "$run" sh -c 'echo x >"$MORVELIN_BUILD_DIR/out-Hn3v"'
    [ ! -e "$not_build/out-Hn3v" ] || failed "a write into a MORVELIN_BUILD_DIR that is no build tree reached it"
    clone=$(mktemp -d "$real_home/.mv-untouched-built-XXXXXX")
    cp -r "$root/scripts" "$clone/"
    printf 'cmake_minimum_required(VERSION 3.20)\nproject(t NONE)\n' >"$clone/CMakeLists.txt"
    cmake -S "$clone" -B "$not_build" >/dev/null
    MORVELIN_TEST_TMP_OTHERS=$others MORVELIN_BUILD_DIR=$not_build expect \
      "a write into a MORVELIN_BUILD_DIR of the home that is a build tree of the checkout" 0 "" \
      "$clone/scripts/untouched-home" sh -c 'echo x >"$MORVELIN_BUILD_DIR/out-Hn3v"'
    [ -f "$not_build/out-Hn3v" ] || failed "a write into a build tree of the checkout is not there afterwards"
    rm -rf "$not_build" "$clone"
  fi
fi

# An entry that is no port lock, left in the machine's folder of port locks,
# is named; a port lock (a regular file named by its port) is not.
# They are planted in a folder of port locks of the test's own, seen at the
# same place, which a run of the suite beside this one never looks at.
if [ "$private" = 1 ]; then
  own_ports=$(mktemp -d "$below_tmp/ports-XXXXXX")
  chmod 1777 "$own_ports"
  odd=mv-untouched-odd-$$
  MORVELIN_UNTOUCHED_PORTS=$own_ports expect "an entry left in the port locks' folder" 1 "  $odd" \
    "$run" touch "/tmp/morvelin-test-ports/$odd"
  [ -e "$own_ports/$odd" ] || failed "the entry did not land in the folder of port locks the run was given"
  rm -f "$own_ports/$odd"
  lockname=9$$$RANDOM
  MORVELIN_UNTOUCHED_PORTS=$own_ports MORVELIN_TEST_TMP_OTHERS=$others expect "a port lock left in its folder" 0 "" \
    "$run" touch "/tmp/morvelin-test-ports/$lockname"
  rm -rf "$own_ports"
fi

# Without a /tmp of its own.
shared() { MORVELIN_UNTOUCHED_SHARED_TMP=1 "$@"; }
# Named among the others' entries, the same entry is not counted (the run
# may still fail on what other programs made meanwhile).
out=$(shared env MORVELIN_TEST_TMP_OTHERS="tmp.* mv-untouched-probe-*" "$run" mkdir "$probe" 2>&1) || true
grep -qxF -- "  ${probe##*/}" <<<"$out" && failed "an entry named in MORVELIN_TEST_TMP_OTHERS was counted: $out"
rmdir "$probe" 2>/dev/null || true
# Nor is the temporary folder of another run of the script beside this one.
beside_run=$(mktemp -u /tmp/morvelin-tmp-XXXXXX)
out=$(shared "$run" mkdir "$beside_run" 2>&1) || true
grep -qxF -- "  ${beside_run##*/}" <<<"$out" &&
  failed "the temporary folder of another run beside this one was counted: $out"
rmdir "$beside_run" 2>/dev/null || true
shared expect "a new entry at the top of /tmp, by owner" 1 "  ${probe##*/}" "$run" mkdir "$probe"
rmdir "$probe" 2>/dev/null || true
# Another account's entry made meanwhile is told, and not counted. The
# tests running beside this one may make entries of this account's at the
# top of /tmp meanwhile: the run leaves out every name but those of the
# sibling's kind.
all_but() {
  local prefix=$1 i
  for ((i = 0; i < ${#prefix}; i++)); do printf '%s ' "${prefix:0:i}" "${prefix:0:i}[!${prefix:i:1}]*"; done
}
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  sibling=$(mktemp -u /tmp/mv-untouched-sibling-XXXXXX)
  MORVELIN_TEST_TMP_OTHERS=$(all_but mv-untouched-sibling-) shared beside \
    "a clean run beside another account making an entry in /tmp" "$sibling" \
    setpriv --reuid=65534 --regid=65534 --clear-groups
  grep -qxF "  ${sibling##*/} (uid 65534)" <<<"$out" || failed "the other account's entry was not told: $out"
fi
# Judged by time, the checkout and its build folder below the home are left
# out as well.
mkdir -p "$work/clonehome"
others='*' HOME=$work/clonehome shared checkout_runs "without a /tmp of its own, a checkout below the home" \
  "$work/clonehome/src/clone"
# The homes judged by time: a file changed in a folder below HOME as it was.
mkdir -p "$work/home/.config/app"
echo old >"$work/home/.config/app/settings"
HOME=$work/home shared expect "a file changed below the home" 1 "  f .config/app/settings" \
  "$run" sh -c 'echo new >"$1/.config/app/settings"' sh "$work/home"

# A TMPDIR another account could change the entries of is refused.
mkdir -m 0777 "$work/open"
chmod 0777 "$work/open"
TMPDIR=$work/open shared expect "a TMPDIR others can write without the sticky bit" 2 \
  "untouched-home: refusing to make a folder in $work/open: other accounts can write it and it has no sticky bit (mode 0777)" \
  "$run" true
[ -z "$(ls -A "$work/open")" ] || failed "a folder was made in $work/open"
if [ "$(id -u)" = 0 ]; then
  mkdir -m 1777 "$work/theirs"
  chown 65534 "$work/theirs"
  TMPDIR=$work/theirs shared expect "a TMPDIR of another account's" 2 \
    "untouched-home: refusing to make a folder in $work/theirs: it belongs to another account (uid 65534)" "$run" true
fi
# A folder swapped for a link between its making and the setting of its
# mode: the link's folder keeps its mode.
mkdir -m 0700 "$work/swap" "$work/closed"
cat >"$work/seam" <<'EOF'
#!/bin/sh
mv "$1" "$1.aside" && ln -s "$2" "$1"
EOF
chmod +x "$work/seam"
printf '#!/bin/sh\nexec %q "$1" %q\n' "$work/seam" "$work/closed" >"$work/swap-seam"
chmod +x "$work/swap-seam"
out=$(TMPDIR=$work/swap MORVELIN_TEST_FOLDER_SEAM=$work/swap-seam shared "$run" true 2>&1) && got=0 || got=$?
[ "$got" = 2 ] || failed "a swapped folder: exit $got, want 2: $out"
grep -qE "^untouched-home: the folder $work/swap/morvelin-[a-z-]+[a-z0-9_]{8} was replaced before its mode was set \(Not a directory\)$" \
  <<<"$out" || failed "a swapped folder: not named in: $out"
[ "$(stat -c %a "$work/closed")" = 700 ] || failed "the link's folder was opened: $(stat -c %a "$work/closed")"

MORVELIN_TEST_TMP_OTHERS=$others expect "the command's own failure" 3 "" "$run" sh -c 'touch "$TMPDIR/x"; exit 3'

[ "$fail" = 0 ] && echo "untouched-home passes a clean run and names what a run left"
exit "$fail"
