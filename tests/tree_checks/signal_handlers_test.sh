#!/usr/bin/env bash
# scripts/check-signal-handlers on small trees of its own: it passes the
# repository and a clean tree (another signal's handler, a read of an
# action, a member, a comment, a string, test code, the table's own unit,
# an exception with its reason), and fails, naming the file, the line and
# the symbol, on each setting of an ending signal's action around the table
# and each taking of signals by a mask; the allow-list's faults (no reason,
# no file, no use) fail it too.
#   signal_handlers_test.sh <repository root>
set -euo pipefail
root=${1:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
. "$root/tests/tree_checks/expect.sh"
check() { python3 "$root/scripts/check-signal-handlers" "$1"; }
closing="what an ending signal does is set in infra/fsutil/signal_cleanup alone"
suffix="sets what an ending signal does around infra/fsutil/signal_cleanup"

expect "the repository" 0 "$closing" check "$root"

tree=$work/tree
mkdir -p "$tree"/src/{infra/fsutil,infra/utils,platform,client/testing} "$tree/scripts"
cat >"$tree/src/infra/fsutil/signal_cleanup.cpp" <<'X'
void Install(int sig) { struct sigaction sa {}; ::sigaction(sig, &sa, nullptr); signal(SIGINT, SIG_DFL); }
X
cat >"$tree/src/platform/quiet.cpp" <<'X'
// sigaction(SIGINT, &sa, nullptr) and signal(SIGTERM, h) in a comment do nothing.
const char* text = "std::signal(SIGHUP, SIG_IGN); signalfd(";
void Quiet() {
  struct sigaction ign {}, old {};
  sigaction(SIGPIPE, &ign, &old);
  ::sigaction(SIGINT, nullptr, &old);
  std::signal(SIGXFSZ, SIG_IGN);
  proc.signal(SIGINT);
  p->sigaction(SIGTERM, &ign, nullptr);
  Process::signal(SIGHUP, 1);
  (void)strsignal(SIGQUIT);
}
X
cat >"$tree/src/infra/utils/child.cpp" <<'X'
void Reset(int sig) { sigaction(sig, &dfl, nullptr); }
X
cat >"$tree/src/platform/serve_test.cpp" <<'X'
void Catch() { signal(SIGINT, OnSignal); }
X
cat >"$tree/src/client/testing/storm.h" <<'X'
inline void Catch() { sigaction(SIGTERM, &sa, nullptr); }
X
cat >"$tree/scripts/check-signal-handlers.allow" <<'X'
# The exceptions.
src/infra/utils/child.cpp:sigaction  # a forked child puts the default back
X
expect "a clean tree" 0 "$closing" check "$tree"

planted=(
  "void f() { sigaction(SIGINT, &sa, nullptr); }|sigaction"
  "void f() { ::sigaction(SIGTERM, &sa, &old); }|sigaction"
  "void f() { std::signal(SIGHUP, SIG_IGN); }|signal"
  "void f() { ::std::signal(SIGQUIT, SIG_DFL); }|signal"
  "void f() { signal(SIGINT, OnServeSignal); }|signal"
  "void f(int sig) { sigaction(sig, &sa, nullptr); }|sigaction"
  "void f() { sigaction(kSignals[0], &sa, nullptr); }|sigaction"
  "void f() { sigset(SIGTERM, h); }|sigset"
  "void f() { bsd_signal(SIGINT, h); }|bsd_signal"
  "void f() { sysv_signal(SIGHUP, h); }|sysv_signal"
  "int f() { return signalfd(-1, &set, SFD_CLOEXEC); }|signalfd"
  "int f() { return sigwait(&set, &sig); }|sigwait"
  "int f() { return sigwaitinfo(&set, nullptr); }|sigwaitinfo"
  "int f() { return ::sigtimedwait(&set, nullptr, &zero); }|sigtimedwait"
)
for p in "${planted[@]}"; do
  printf '%s\n' "${p%%|*}" >"$tree/src/platform/planted.cpp"
  expect "planted: ${p%%|*}" 1 "src/platform/planted.cpp:1: ${p#*|} $suffix" check "$tree"
done
# A call over several lines is named at its own line, the line of its name.
printf '%s\n' "// the serve's own handler" "void f() {" "  sigaction(" "      SIGTERM," "      &sa, &old);" "}" \
  >"$tree/src/platform/planted.cpp"
expect "planted over several lines" 1 "src/platform/planted.cpp:3: sigaction $suffix" check "$tree"
rm "$tree/src/platform/planted.cpp"

allow=$tree/scripts/check-signal-handlers.allow
cp "$allow" "$work/allow"
faults=(
  "src/infra/utils/child.cpp:sigaction|scripts/check-signal-handlers.allow:3: src/infra/utils/child.cpp:sigaction gives no reason"
  "src/infra/utils/gone.cpp:sigaction  # gone|scripts/check-signal-handlers.allow:3: src/infra/utils/gone.cpp:sigaction names no file"
  "src/platform/quiet.cpp:signal  # unused|scripts/check-signal-handlers.allow:3: src/platform/quiet.cpp:signal matches no use: the exception is no longer needed"
)
for f in "${faults[@]}"; do
  printf '# The exceptions.\n\n%s\nsrc/infra/utils/child.cpp:sigaction  # the reason\n' "${f%%|*}" >"$allow"
  expect "allow-list: ${f%%|*}" 1 "${f#*|}" check "$tree"
done
cp "$work/allow" "$allow"
expect "the clean tree again" 0 "$closing" check "$tree"

[ "$fail" = 0 ] || exit 1
echo "the signal-handler check passes clean trees and names each planted setting"
