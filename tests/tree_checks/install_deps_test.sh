#!/usr/bin/env bash
# scripts/install-deps waits, bounded, for the package manager's lock and
# for another run of itself, and says so while it waits: run with stand-ins
# for dpkg-query and apt-get (which note whether the lock was free when they
# ran), and a stand-in holder that takes the same fcntl lock as dpkg and
# apt-get do on a file of its own, let go when the test says.
#   install_deps_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
holder=
cleanup() {
  if [ -n "$holder" ]; then kill "$holder" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail=0
say() {
  echo "FAILED: $*" >&2
  fail=1
}

lock=$work/lock-frontend
stubs=$work/bin
mkdir -p "$stubs"
# The packages are there once the stand-in apt-get installed them.
cat >"$stubs/dpkg-query" <<STUB
#!/bin/bash
[ -e "$work/installed" ] || exit 0
shift 2
for p in "\$@"; do echo "\$p installed"; done
STUB
# Where $work/contend is there, apt-get fails, leaving the lock to a holder
# that keeps it a second (or the seconds $work/contend holds): a lock taken
# anew at every try. Where it holds "until-the-pause", the holder keeps the
# lock until the script's next pause (its stand-in sleep below says so), so
# that the script's look after the failed try sees it held however slowly
# the machine runs, and the next try finds it gone.
real_sleep=$(command -v sleep)
cat >"$stubs/apt-get" <<STUB
#!/bin/bash
if [ -e "$work/contend" ]; then
  echo "\$* (contended)" >>"$work/apt-calls"
  rm -f "$work/taken" "$work/paused"
  python3 -c 'import fcntl, os, sys, time
f = open(sys.argv[1], "a"); fcntl.lockf(f, fcntl.LOCK_EX); open(sys.argv[2], "w").close()
if sys.argv[3] != "until-the-pause":
    time.sleep(float(sys.argv[3]))
else:
    end = time.monotonic() + 60
    while not os.path.exists(sys.argv[4]) and time.monotonic() < end:
        time.sleep(0.01)' \
    "$lock" "$work/taken" "\$(cat "$work/contend")" "$work/paused" </dev/null >/dev/null 2>&1 &
  until [ -e "$work/taken" ]; do "$real_sleep" 0.05; done
  exit 100
fi
free=held
python3 -c 'import fcntl, sys; fcntl.lockf(open(sys.argv[1], "a"), fcntl.LOCK_EX | fcntl.LOCK_NB)' "$lock" 2>/dev/null &&
  free=free
echo "\$* (\$free)" >>"$work/apt-calls"
case " \$* " in *" install "*) : >"$work/installed" ;; esac
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$stubs/sudo"
# The script's pauses: each one lets a holder "until-the-pause" go.
printf '#!/bin/sh\n: >"%s"\nexec "%s" "$@"\n' "$work/paused" "$real_sleep" >"$stubs/sleep"
chmod +x "$stubs"/*

# The holder: takes the lock, says so, and keeps it until its input ends.
hold() {
  rm -f "$work/held"
  mkfifo "$work/release.$1"
  python3 -c '
import fcntl, sys
f = open(sys.argv[1], "a")
fcntl.lockf(f, fcntl.LOCK_EX)
open(sys.argv[2], "w").close()
sys.stdin.read()' "$lock" "$work/held" <"$work/release.$1" &
  holder=$!
  exec 7>"$work/release.$1"
  until_there "$work/held" || say "the stand-in holder did not take the lock"
}
release() {
  exec 7>&-
  wait "$holder" || true
  holder=
}
# until_there FILE [TEXT]: waits (up to a minute) until FILE exists, and
# holds a line beginning with TEXT where one is given.
until_there() {
  local i
  for i in $(seq 600); do
    if [ -e "$1" ] && { [ -z "${2:-}" ] || grep -qF -- "$2" "$1"; }; then return 0; fi
    sleep 0.1
  done
  return 1
}
# Each run in the background is started without the holder's release end
# (7), which only the test may close.
install_deps() {
  PATH="$stubs:$PATH" MORVELIN_PACKAGE_LOCKS="$lock" MORVELIN_INSTALL_DEPS_LOCK="$work/install.lock" \
    bash "$root/scripts/install-deps" run "$@"
}

# 1. The lock held: the run says so and waits; once it is let go, the run
#    installs, apt-get finding the lock free each time, and passes.
hold 1
pid=$holder
install_deps >"$work/out1" 2>&1 7>&- &
run=$!
until_there "$work/out1" "scripts/install-deps: waiting for the package manager ($lock is locked by process $pid (python3)): " ||
  say "no word of the wait: $(cat "$work/out1")"
[ ! -e "$work/apt-calls" ] || say "apt-get ran while the lock was held: $(cat "$work/apt-calls")"
release
status=0
wait "$run" || status=$?
[ "$status" = 0 ] || say "the run after the wait exited $status: $(cat "$work/out1")"
calls=$(cut -d' ' -f1 "$work/apt-calls" | tr '\n' ' ')
[ "$calls" = "-o -o " ] || say "apt-get calls: $(cat "$work/apt-calls")"
grep -q ' update -qq (free)$' "$work/apt-calls" && grep -q ' install -y .* (free)$' "$work/apt-calls" ||
  say "apt-get did not run with the lock free: $(cat "$work/apt-calls")"

# 2. The lock never let go: the run fails past its bound, naming the holder,
#    and apt-get never runs.
rm -f "$work/installed" "$work/apt-calls"
hold 2
pid=$holder
status=0
MORVELIN_PACKAGE_LOCK_WAIT=2 install_deps >"$work/out2" 2>&1 || status=$?
[ "$status" = 1 ] || say "a wait past its bound exited $status"
grep -qxF "scripts/install-deps: the package manager is still busy after 2 s: $lock is locked by process $pid (python3); run this again once it is done (MORVELIN_PACKAGE_LOCK_WAIT sets how long to wait)" \
  "$work/out2" || say "no word of the bound: $(cat "$work/out2")"
[ ! -e "$work/apt-calls" ] || say "apt-get ran past the bound: $(cat "$work/apt-calls")"

# 3. Two runs at once: the second waits for the first, says so, and then
#    finds everything installed: one installation in all.
install_deps >"$work/out3a" 2>&1 7>&- &
first=$!
until_there "$work/out3a" "scripts/install-deps: waiting for the package manager (" || say "the first run did not wait"
install_deps >"$work/out3b" 2>&1 7>&- &
second=$!
until_there "$work/out3b" "scripts/install-deps: waiting for another scripts/install-deps to finish" ||
  say "no word of the second run's wait: $(cat "$work/out3b")"
release
status=0
wait "$first" || status=$?
[ "$status" = 0 ] || say "the first run exited $status: $(cat "$work/out3a")"
status=0
wait "$second" || status=$?
[ "$status" = 0 ] || say "the second run exited $status: $(cat "$work/out3b")"
[ "$(grep -c ' install ' "$work/apt-calls")" = 1 ] || say "installations: $(cat "$work/apt-calls")"
grep -q '^installing: ' "$work/out3b" && say "the second run installed again: $(cat "$work/out3b")"

# 4. A lock taken anew at every try: the tries end at the run's one
#    deadline, as a wait for a lock never let go does.
rm -f "$work/installed" "$work/apt-calls"
echo 1 >"$work/contend"
status=0
MORVELIN_PACKAGE_LOCK_WAIT=3 timeout 60 env PATH="$stubs:$PATH" MORVELIN_PACKAGE_LOCKS="$lock" \
  MORVELIN_INSTALL_DEPS_LOCK="$work/install.lock" bash "$root/scripts/install-deps" run >"$work/out4" 2>&1 || status=$?
[ "$status" = 1 ] || say "tries against a lock taken anew exited $status: $(cat "$work/out4")"
grep -q "^scripts/install-deps: the package manager is still busy after 3 s: $lock is locked by process [0-9]*\\( (python3)\\)\\?; " \
  "$work/out4" || say "no word of the deadline: $(cat "$work/out4")"
[ "$(grep -c ' (contended)$' "$work/apt-calls")" -ge 2 ] || say "apt-get was not tried again: $(cat "$work/apt-calls")"
rm -f "$work/contend"

# 5. A lock that comes and goes (held after each try until the script's
#    next pause, gone by the next look): each try again waits a second at least, and
#    none is made once the deadline has passed; the run fails there,
#    naming the holder (by its name too, unless it was gone by then),
#    never asking apt-get again and again.
rm -f "$work/installed" "$work/apt-calls"
echo until-the-pause >"$work/contend"
status=0
MORVELIN_PACKAGE_LOCK_WAIT=2 timeout 60 env PATH="$stubs:$PATH" MORVELIN_PACKAGE_LOCKS="$lock" \
  MORVELIN_INSTALL_DEPS_LOCK="$work/install.lock" bash "$root/scripts/install-deps" run >"$work/out5" 2>&1 || status=$?
[ "$status" = 1 ] || say "tries against a lock that comes and goes exited $status: $(cat "$work/out5")"
grep -q "^scripts/install-deps: the package manager is still busy after 2 s: $lock is locked by process [0-9]*\\( (python3)\\)\\?; " \
  "$work/out5" || say "no word of the deadline: $(cat "$work/out5")"
tries=$(grep -c ' (contended)$' "$work/apt-calls")
[ "$tries" -ge 1 ] && [ "$tries" -le 4 ] || say "apt-get was tried $tries times in 2 s: $(cat "$work/apt-calls")"
rm -f "$work/contend"

[ "$fail" = 0 ] || exit 1
echo "install-deps waits for the package manager and for another run of itself, bounded"
