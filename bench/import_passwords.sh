#!/usr/bin/env bash
# import-passwords of a 1,000-row CSV against the fake platform whose item
# replies are delayed 10 ms: the default pool of workers (half the
# processors, at most 10) against a single worker (the program pinned to one
# processor with taskset, so the pool is one worker), measured in one run.
# Goal: at least 5x. Prints one line: "<ratio> <default s> <single s>".
#
# Usage: bench/import_passwords.sh BUILD-DIR (with morvelin and
# morvelin-fake-platform built). Needs taskset and bc.
set -euo pipefail
build="$1"
morvelin="$build/src/client/morvelin"
work=$(mktemp -d)
fake_pid=
trap '[ -z "$fake_pid" ] || { kill "$fake_pid"; wait "$fake_pid"; } 2>/dev/null; rm -rf "$work"' EXIT

mkfifo "$work/fake.lines"
"$build/tests/fake/platform/morvelin-fake-platform" --item-delay 10 >"$work/fake.lines" &
fake_pid=$!
declare -A svc
while IFS= read -r line; do
  [ "$line" = ready ] && break
  svc[${line%%=*}]=${line#*=}
done <"$work/fake.lines"

export HOME="$work/home" MORVELIN_CLI_NON_INTERACTIVE=true
unset MORVELIN_URL MORVELIN_GATEWAY_URL MORVELIN_DEFAULT_PROFILE
mkdir -p "$HOME/.morvelin"
printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "%s"\n' "${svc[account]##*:}" >"$HOME/.morvelin/settings"
"$morvelin" configure --access-id "${svc[access_id]}" --access-key "${svc[access_key]}" >/dev/null

csv="$work/passwords.csv"
{
  echo "url,username,password,name"
  for i in $(seq 1 1000); do echo "https://site$i.example,user$i,pass$i,p$i"; done
} >"$csv"

# Each run imports into a folder of its own, so both create 1,000 items.
run() { # FOLDER [taskset prefix...]
  local folder=$1 start end
  shift
  start=$(date +%s.%N)
  "$@" "$morvelin" import-passwords --import-path "$csv" --accessibility regular --target-folder "$folder" \
    >"$work/out" 2>/dev/null
  end=$(date +%s.%N)
  grep -q "imported 1000 passwords" "$work/out" || { cat "$work/out" >&2; exit 2; }
  echo "$end - $start" | bc -l
}
pool=$(run /pool)
single=$(run /single taskset -c 0)
printf '%.2f %.2f %.2f\n' "$(echo "$single / $pool" | bc -l)" "$pool" "$single"
