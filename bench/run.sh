#!/usr/bin/env bash
# The program against its performance goals, measured in one run. Each line
# is one ratio with its goal:
#
#   start-up     `morvelin --version`, `morvelin -h` and a leaf's help
#                (`morvelin get-secret-value -h`) against a process that
#                does nothing (bench/noop), hyperfine through bench/startup.sh;
#                goal: at most 3x; three users: non-interactive without a
#                settings file, a configured interactive user (settings file,
#                fresh latest-version file), and an offline one (a later run
#                after a failed version check against a host that does not
#                resolve)
#   encryption   streaming encryption and decryption (crypto_bench, memory to
#                memory) against `openssl speed -evp aes-256-gcm` at 16 KiB
#                blocks on the same machine; goal: at least 0.5x
#   memory       peak resident size (/usr/bin/time -v) of a 256 MiB file
#                streamed through encryption and decryption against a 16 MiB
#                one; goal: the stream does not grow with the file (at most
#                1.25x) and stays under 32 MiB; the same for a 1 GiB file,
#                with its file-to-file rate (both directions) shown
#   get-secret-value with kept credentials, against the fake platform
#                (tests/fake/platform) with 3 key-fragment servers each
#                answering after 50 ms: one name against one server delay
#                plus one account-service round trip (curl's own timing of
#                GET /status), goal: at most 1.2x (the fragments are asked
#                for in parallel); 20 names against one, goal: at most 2x
#   jq-filter    `morvelin get-secret-value --jq-expression .a` of a JSON
#                secret against `morvelin get-secret-value | jq .a` of the
#                same secret, on a fake platform of its own without added
#                delays (kept credentials, hyperfine, medians); goal: at
#                most 1.1x. The same for '.b | length', an expression
#                that is no plain path (libjq compiles it in the filter's
#                child, as jq compiles it; the program knows it compiles,
#                a path, "|" and a builtin of no argument, so the value
#                read goes out meanwhile, as beside jq), goal: at most
#                1.2x; and the
#                peak resident size (/usr/bin/time -v) of one result near
#                the results' bound of 256 MiB ('"x" * 250000000') and of
#                results of tens of bytes each until the bound stops them
#                ('repeat("abcdefghij")') against 1.5x the bound above the
#                peak with a small result, goal: at most 1x
#   mcp          `morvelin mcp` over one long-lived session (mcp_bench: the
#                fake platform for its login, the fake gateway for the V2
#                API): a tools/call of describe_item, per call (median),
#                against a one-shot `morvelin describe-item` of an item of
#                the same name (kept credentials, mcp_bench's fake platform,
#                its runs taken between the calls); goal: at most 0.5x; the
#                MCP layer's cost over a direct POST of the same body, goal:
#                under 1 ms; a call's median with 8 calls in flight against
#                one call's taken alone just before each batch, goal: at most
#                2x
#   agent        the agent (`morvelin agent start`, the platform directly)
#                rendering 100 templates of one secret each, from its start
#                until the last file is written (median of 3), against 100
#                runs of one-name get-secret-value (100x its median) on the
#                same fake platform; goal: at most 0.2x
#   import-passwords of a 1,000-row CSV against the fake platform with item
#                replies delayed 10 ms (bench/import_passwords.sh): the
#                default pool against one worker (taskset -c 0); goal: at
#                least 5x
#   file-item    `morvelin file-item create` and `file-item download` of a
#                10 MiB file against the fake platform (no added delays)
#                against curl sending the same bytes to (PUT -T) or fetching
#                them from (GET) the same fake storage location, goal: at most
#                2x each; their peak resident size (/usr/bin/time -v) against
#                five times the file size, goal: at most 1x
#   list-items   `morvelin list-items` joining the 100 pages of 1,000 static
#                secrets of the fake platform (kept credentials), and the 400
#                pages of 400,000 that carry general info: its peak resident
#                size (/usr/bin/time -v) against the bytes it prints, goal:
#                at most 1.2x each; for the first, its time against one curl fetching
#                the same 100 pages (one connection, the same credentials,
#                gzip asked for as the program asks), goal: at most 1.5x; one
#                run each; and one page of one item whose metadata is 100 MB
#                of "<" (printed as 600 MB of \u003c), listed within an
#                address space of 2 GiB (prlimit --as): the bytes printed
#                against those the listing's text has, goal: at least 1x
#   oauth2       Authenticate of an RS256 token with a held key set
#                (oauth2_bench) against `openssl speed rsa2048` verifications
#                per second; goal: at least 0.5x; the key set is fetched once
#   oracle       a query of 10,000 rows of five columns from the tests'
#                Oracle listener (oracle_query_bench): our client against the
#                independent npm client (tests/oracle_peer) on the same
#                listener, each on one open connection (medians); goal: at
#                most 1x
#   hana         the same from the tests' HANA server (hana_query_bench):
#                our client against the independent npm client
#                (tests/hana_peer) on the same server, each on one open
#                connection (medians); goal: at most 1x
#   mssql        the same from the tests' SQL Server (mssql_query_bench,
#                tests/fake/tds), both signed in with an access token over
#                TLS: our token client against the independent npm client
#                (tests/tds_peer) on the same server, each on one open
#                connection (medians); goal: at most 1x; one row of one
#                nvarchar(max) of ten times the byte limit through the whole
#                dispatch stops at the limit with its message, and the
#                process's peak resident size rises by at most 2x the limit
#   mysql        the engine's MySQL road against the tests' real MariaDB
#                (db_query_bench, on loopback): a query of 10,000 rows of
#                five columns read as the engine reads them (each value with
#                its kind) against the independent npm client
#                (tests/mysql_peer) on the same server, each on one open
#                connection (medians), goal: at most 1x, as the rows above;
#                the same query through the engine's statement execution,
#                which also makes each row the map of its names and counts
#                its JSON bytes, against the same runs of the client, goal:
#                at most 1x; a result ten times the byte limit through the whole
#                dispatch stops at the limit with its message, and the
#                process's peak resident size rises by at most 2x the limit;
#                so does one row of five times the limit (50 MiB), which the
#                client refuses as it comes; the same 10,000 rows with a
#                TIMESTAMP column in place of the DATETIME one, in a session
#                whose zone is SYSTEM (the servers' default, whose values the
#                server converts), read by the road against the npm client,
#                goal: at most 1.5x; and 50 dispatched queries of those
#                TIMESTAMP rows in one process, a connection each: the
#                server's count of logins over the queries, goal: at most 1.1
#                a query (what the server said of its zone is kept); and 20
#                such queries of values in 20 different years, new to the
#                process, goal: at most 1.05 logins a query (the statement's
#                own session converts them); and the result of ten times
#                the limit with a TIMESTAMP column, goal: at most 2x; and
#                the peak resident size of a dispatched result of 60,000
#                rows of a TIMESTAMP and small values in that session,
#                which the engine cuts at 10,000, against that of the
#                first 10,000 rows alone, each measured in a child forked
#                from the same process, goal: at most 1.2x
#   postgres     the same on the tests' real PostgreSQL, against the
#                independent npm client of tests/pg_peer; its one row is of
#                ten times the limit (100 MiB), refused once the connection
#                has read about the limit of it
#   postgres-cancel
#                a PostgreSQL statement's cancel (pg_cancel_bench), from the
#                start of its child to its end, against a host on loopback
#                that answers it (reads the request, closes), in a process
#                holding 2 GiB of written memory against the same process
#                holding 50 MiB (medians of 200 each); goal: at most 1.5x;
#                a fork of the same process at each size is shown
#   queue        100,000 messages of 1 KiB sent from 8 threads through the
#                queue handler with a send pool of 8 workers (mqueue_bench,
#                on a rabbitmq-server of its own) against one bare librabbitmq
#                loop publishing the same messages on one channel without
#                confirms; goal: at least 0.5x, every message arrived (checked
#                with rabbitmqctl list_queues); the rate of reliable sends
#                (each confirmed on a temporary channel) is shown
#   redis-scan   a Redis key scan (redis_scan_bench, on a redis-server of its
#                own): 5,000,000 hashes of one small field, written by one
#                server-side script, listed with HGetKeysValues at 500 a
#                round; the rise of its peak resident size during the scan
#                against the server's used_memory for the same hashes; goal:
#                at most 1x; what the listing counts against its 1 GiB bound
#                and the scan's time are shown
#   post-quantum ML-KEM-768 key generation + encapsulation + decapsulation
#                against OpenSSL's X25519 key generation + agreement, goal:
#                at most 3x; ML-DSA-65 signing (pq_bench) against OpenSSL's
#                RSA-2048 signing, goal: at most 2x
#
# Usage: bench/run.sh [--markdown FILE] [--only AREAS] [build-dir]
# --only AREAS (comma-separated areas as printed: start-up,get-secret-value,...)
# builds and measures those areas alone (agent needs get-secret-value's run).
# --markdown FILE also writes the rows as a Markdown table with the date of
# the run (the README's table is made from it).
# The build directory (default build-bench) is configured Release with
# -DMORVELIN_BENCH=ON (and the tests' folder, for the fake platform; only
# the targets below are built): use one kept for benchmarks.
# Building comes first and is not counted; the measurements take about a
# minute and stop short of five. Exit status 1 when a goal is missed.
# The build uses CMake's default parallelism; set CMAKE_BUILD_PARALLEL_LEVEL
# to bound it.
# Needs hyperfine, openssl, jq, curl and /usr/bin/time (package time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
markdown=
only=
while [ $# -gt 0 ]; do
  case "$1" in
    --markdown) markdown=$2; shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    *) break ;;
  esac
done
# wanted AREA: the area is to be measured.
wanted() { [ -z "$only" ] || [[ $only == *",$1,"* ]]; }
build="${1:-$root/build-bench}"
. "$root/scripts/ccache-env"

for tool in hyperfine openssl jq curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench/run.sh: $tool is missing" >&2; exit 2; }
done

targets=()
# The program itself and the fake platform, for the areas that run them.
for area in start-up get-secret-value jq-filter agent mcp import-passwords file-item list-items; do
  wanted "$area" && { targets+=(morvelin noop morvelin-fake-platform); break; }
done
wanted encryption || wanted memory && targets+=(crypto_bench)
wanted post-quantum && targets+=(pq_bench)
wanted redis-scan && targets+=(redis_scan_bench)
wanted oauth2 && targets+=(oauth2_bench)
wanted queue && targets+=(mqueue_bench)
wanted mcp && targets+=(mcp_bench)
wanted oracle && targets+=(oracle_query_bench)
wanted hana && targets+=(hana_query_bench)
wanted mssql && targets+=(mssql_query_bench)
wanted mysql || wanted postgres && targets+=(db_query_bench)
wanted postgres-cancel && targets+=(pg_cancel_bench)
[ ${#targets[@]} -gt 0 ] || { echo "bench/run.sh: no area to measure${only:+ in --only ${only:1:-1}}" >&2; exit 2; }
if ! log=$({ cmake -G Ninja -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DMORVELIN_BENCH=ON \
  -DMORVELIN_TESTS=ON && cmake --build "$build" --target "${targets[@]}"; } 2>&1); then
  echo "$log" | tail -40 >&2
  echo "bench/run.sh: the build failed" >&2
  exit 2
fi

work=$(mktemp -d)
fake_pid=
trap '[ -z "$fake_pid" ] || { kill "$fake_pid"; wait "$fake_pid"; } 2>/dev/null; rm -rf "$work"' EXIT
export TMPDIR="$work"
started=$(date +%s)
missed=0
if [ -n "$markdown" ]; then
  printf '| area | measure | goal | figure | ratio | verdict | run |\n|---|---|---|---|---|---|---|\n' >"$markdown"
fi

# row AREA WHAT RATIO OP GOAL [DETAIL]: one result line; OP is <= or >=.
row() {
  local area=$1 what=$2 ratio=$3 op=$4 goal=$5 detail=${6:-} verdict
  if awk -v r="$ratio" -v g="$goal" -v op="$op" 'BEGIN { exit !((op == "<=") ? r <= g : r >= g) }'; then
    verdict=ok
  else
    verdict=MISSED
    missed=1
  fi
  printf '%-17s %-46s %6.2fx  %-14s %-6s  %s\n' "$area" "$what" "$ratio" "goal $op ${goal}x" "$verdict" "$detail"
  # A "|" in a cell would end it: it is written escaped.
  [ -z "$markdown" ] || printf '| %s | %s | %s | %s | %.2fx | %s | %s |\n' "$area" "${what//|/\\|}" "$op ${goal}x" "$detail" \
    "$ratio" "$verdict" "$(date +%F)" >>"$markdown"
}

absent() {
  printf '%-17s %-46s %s\n' "$1" "$2" "not measured${3:+: $3}"
  [ -z "$markdown" ] || printf '| %s | %s | | not measured%s | | | %s |\n' "$1" "$2" "${3:+: $3}" "$(date +%F)" \
    >>"$markdown"
}

# ---- start-up ----
startup_ratios() {
  local morvelin="$build/src/client/morvelin" json="$work/startup.json"
  if ! MORVELIN_BENCH_BUILT=1 "$root/bench/startup.sh" "$build" --style none --export-json "$json" "$morvelin -h" \
    "$morvelin get-secret-value -h" >/dev/null \
    2>"$work/startup.err"; then
    cat "$work/startup.err" >&2
    exit 2
  fi
  local noop version help leaf
  noop=$(jq -r --arg c "$build/bench/noop" '.results[] | select(.command == $c) | .median' "$json")
  version=$(jq -r --arg c "$morvelin --version" '.results[] | select(.command == $c) | .median' "$json")
  help=$(jq -r --arg c "$morvelin -h" '.results[] | select(.command == $c) | .median' "$json")
  leaf=$(jq -r --arg c "$morvelin get-secret-value -h" '.results[] | select(.command == $c) | .median' "$json")
  local ms='%.2f ms vs %.2f ms (medians)'
  row start-up "morvelin --version / noop" "$(echo "$version / $noop" | bc -l)" "<=" 3 \
    "$(printf "$ms" "$(echo "$version * 1000" | bc -l)" "$(echo "$noop * 1000" | bc -l)")"
  row start-up "morvelin -h / noop" "$(echo "$help / $noop" | bc -l)" "<=" 3 \
    "$(printf "$ms" "$(echo "$help * 1000" | bc -l)" "$(echo "$noop * 1000" | bc -l)")"
  row start-up "morvelin get-secret-value -h / noop" "$(echo "$leaf / $noop" | bc -l)" "<=" 3 \
    "$(printf "$ms" "$(echo "$leaf * 1000" | bc -l)" "$(echo "$noop * 1000" | bc -l)")"

  # A configured interactive user: settings file, fresh latest-version file.
  local home="$work/interactive" js="$work/startup-interactive.json" cmd
  mkdir -p "$home/.morvelin"
  printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "9"\n' >"$home/.morvelin/settings"
  echo 1.0.0 >"$home/.morvelin/cli-latest"
  startup_user "$home" "$js" "$morvelin --version" "$morvelin -h"
  for cmd in --version -h; do
    version=$(jq -r --arg c "$morvelin $cmd" '.results[] | select(.command == $c) | .median' "$js")
    row start-up "morvelin $cmd / noop, configured interactive" "$(echo "$version / $noop" | bc -l)" "<=" 3 \
      "$(printf "$ms" "$(echo "$version * 1000" | bc -l)" "$(echo "$noop * 1000" | bc -l)")"
  done

  # Offline: the platform's host does not resolve; the first run's failed
  # check is remembered, the timed runs make none.
  home="$work/offline" js="$work/startup-offline.json"
  mkdir -p "$home/.morvelin"
  printf 'dns = "morvelin-bench.invalid"\nprotocol = "https"\n' >"$home/.morvelin/settings"
  HOME="$home" "$morvelin" --version >/dev/null 2>&1 || true
  startup_user "$home" "$js" "$morvelin --version"
  version=$(jq -r --arg c "$morvelin --version" '.results[] | select(.command == $c) | .median' "$js")
  row start-up "morvelin --version / noop, offline" "$(echo "$version / $noop" | bc -l)" "<=" 3 \
    "$(printf "$ms" "$(echo "$version * 1000" | bc -l)" "$(echo "$noop * 1000" | bc -l)")"
}

# startup_user HOME JSON COMMAND...: hyperfine's figures for the commands run
# interactively with that HOME.
startup_user() {
  local home=$1 json=$2
  shift 2
  if ! env -u MORVELIN_CLI_NON_INTERACTIVE HOME="$home" hyperfine -N --style none --warmup 20 --runs 300 \
    --export-json "$json" "$@" >/dev/null 2>"$work/startup.err"; then
    cat "$work/startup.err" >&2
    exit 2
  fi
}

# ---- streaming encryption ----
crypto_ratios() {
  local openssl_bps json="$work/crypto.json"
  openssl_bps=$(openssl speed -evp aes-256-gcm -bytes 16384 -seconds 3 -mr 2>/dev/null | awk -F: '/^\+F:/ { print $4 }')
  "$build/bench/crypto_bench" --benchmark_filter='^BM_Stream(En|De)cryptMemory/' --benchmark_format=json >"$json" 2>/dev/null
  local name bps
  for name in Encrypt Decrypt; do
    bps=$(jq -r --arg n "BM_Stream${name}Memory/67108864" '.benchmarks[] | select(.name == $n) | .bytes_per_second' "$json")
    row encryption "stream ${name,,} / openssl aes-256-gcm 16 KiB" "$(echo "$bps / $openssl_bps" | bc -l)" ">=" 0.5 \
      "$(printf '%.0f MB/s vs %.0f MB/s' "$(echo "$bps / 1000000" | bc -l)" "$(echo "$openssl_bps / 1000000" | bc -l)")"
  done
}

# Peak resident size in KiB of one file-stream run of SIZE MiB.
peak_kib() {
  /usr/bin/time -v "$build/bench/crypto_bench" --benchmark_filter="^BM_StreamFile/$1/" --benchmark_format=json \
    >"$work/file-$1.json" 2>"$work/time-$1.txt"
  if [ "$(jq '.benchmarks | length' "$work/file-$1.json")" != 1 ]; then
    echo "bench/run.sh: BM_StreamFile/$1 did not run" >&2
    exit 2
  fi
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time-$1.txt"
}

memory_ratio() {
  local small large
  small=$(peak_kib 16)
  large=$(peak_kib 256)
  row memory "peak RSS, 256 MiB file stream / 16 MiB one" "$(echo "$large / $small" | bc -l)" "<=" 1.25 \
    "$(printf '%.1f MiB vs %.1f MiB' "$(echo "$large / 1024" | bc -l)" "$(echo "$small / 1024" | bc -l)")"
  row memory "peak RSS, 256 MiB file stream / 32 MiB" "$(echo "$large / 32768" | bc -l)" "<=" 1 \
    "$(printf '%.1f MiB' "$(echo "$large / 1024" | bc -l)")"
  local huge bps
  huge=$(peak_kib 1024)
  bps=$(jq -r '.benchmarks[0].bytes_per_second' "$work/file-1024.json")
  row memory "peak RSS, 1 GiB file stream / 16 MiB one" "$(echo "$huge / $small" | bc -l)" "<=" 1.25 \
    "$(printf '%.1f MiB; %.0f MB/s file to file, both directions' "$(echo "$huge / 1024" | bc -l)" \
      "$(echo "$bps / 1000000" | bc -l)")"
}

# ---- get-secret-value ----
# The fake platform with three slow key-fragment servers, a profile for its
# access in a private HOME, 20 secrets written by the program itself, and a
# first read that logs in and keeps the credentials; then the timed reads.
median_of() { jq -r '.results[0].median' "$1"; }

# timed JSON COMMAND [PREPARE]: hyperfine's figures for COMMAND in JSON
# (PREPARE runs untimed before each run); its notes go to the screen only
# when the command fails.
timed() {
  local prepare=()
  [ -z "${3:-}" ] || prepare=(--prepare "$3")
  if ! hyperfine --style none --warmup 2 --runs 15 "${prepare[@]}" --export-json "$1" "$2" >/dev/null \
    2>"$work/hyperfine.err"; then
    cat "$work/hyperfine.err" >&2
    exit 2
  fi
}

get_secret_value_ratios() {
  local morvelin="$build/src/client/morvelin" delay_ms=50 line
  mkfifo "$work/fake.lines"
  "$build/tests/fake/platform/morvelin-fake-platform" --kfm 3 --kfm-delay 1=$delay_ms --kfm-delay 2=$delay_ms \
    --kfm-delay 3=$delay_ms >"$work/fake.lines" &
  fake_pid=$!
  declare -A svc
  # Split at the first "=" only: values such as base64 keys end in "=".
  while IFS= read -r line; do
    [ "$line" = ready ] && break
    svc[${line%%=*}]=${line#*=}
  done <"$work/fake.lines"

  export HOME="$work/home" MORVELIN_CLI_NON_INTERACTIVE=true
  unset MORVELIN_URL MORVELIN_GATEWAY_URL MORVELIN_DEFAULT_PROFILE
  mkdir -p "$HOME/.morvelin"
  printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "%s"\n' "${svc[account]##*:}" >"$HOME/.morvelin/settings"
  local names=() i
  if ! "$morvelin" configure --access-id "${svc[access_id]}" --access-key "${svc[access_key]}" \
    >/dev/null 2>"$work/gsv.err"; then
    absent get-secret-value "one name / (one delay + account round trip)" "$(head -1 "$work/gsv.err")"
    absent get-secret-value "20 names / one name"
    return
  fi
  for i in $(seq 1 20); do
    "$morvelin" create-secret --name "/bench/s$i" --value "value $i" >/dev/null 2>>"$work/gsv.err" || true
    names+=(--name "/bench/s$i")
  done
  if ! "$morvelin" get-secret-value "${names[@]}" >/dev/null 2>>"$work/gsv.err"; then
    absent get-secret-value "one name / (one delay + account round trip)" "$(tail -1 "$work/gsv.err")"
    absent get-secret-value "20 names / one name"
    return
  fi

  local rtt one twenty
  rtt=$(for i in $(seq 1 30); do curl -s -o /dev/null -w '%{time_total}\n' "${svc[account]}/status"; done |
    sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  timed "$work/one.json" "$morvelin get-secret-value --name /bench/s1"
  timed "$work/twenty.json" "$morvelin get-secret-value ${names[*]}"
  one=$(median_of "$work/one.json")
  twenty=$(median_of "$work/twenty.json")
  local base
  base=$(echo "$delay_ms / 1000 + $rtt" | bc -l)
  row get-secret-value "one name / (one delay + account round trip)" "$(echo "$one / $base" | bc -l)" "<=" 1.2 \
    "$(printf '%.1f ms vs %.1f ms (%d ms + %.2f ms)' "$(echo "$one * 1000" | bc -l)" \
      "$(echo "$base * 1000" | bc -l)" "$delay_ms" "$(echo "$rtt * 1000" | bc -l)")"
  row get-secret-value "20 names / one name" "$(echo "$twenty / $one" | bc -l)" "<=" 2 \
    "$(printf '%.1f ms vs %.1f ms (medians)' "$(echo "$twenty * 1000" | bc -l)" "$(echo "$one * 1000" | bc -l)")"
  gsv_one=$one
  gsv_svc_id=${svc[access_id]} gsv_svc_key=${svc[access_key]}
}

# ---- mcp ----
# One session of `morvelin mcp` (mcp_bench starts its own fakes and times the
# one-shot describe-item beside it).
mcp_ratios() {
  local out="$work/mcp.txt" call shot added eight one alone what
  if ! MORVELIN_BIN="$build/src/client/morvelin" "$build/bench/mcp_bench" 500 >"$out" 2>"$work/mcp.err"; then
    for what in "describe_item call / one-shot describe-item" "tools/call - direct POST / 1 ms" \
      "8 in flight / one call"; do
      absent mcp "$what" "$(tail -1 "$work/mcp.err" 2>/dev/null)"
    done
    return
  fi
  median() { awk -v k="$1" 'index($0, k) == 1 { for (i = 1; i < NF; i++) if ($i == "median") print $(i + 1) }' "$out"; }
  call=$(median "describe_item call")
  shot=$(median "one-shot describe-item")
  one=$(median "tools/call (1 POST)")
  added=$(echo "$one - $(median "direct POST")" | bc -l)
  eight=$(median "tools/call, 8 at once")
  alone=$(median "tools/call, 1 beside 8 at once")
  row mcp "describe_item call / one-shot describe-item" "$(echo "$call / $shot" | bc -l)" "<=" 0.5 \
    "$(printf '%.2f ms vs %.1f ms (medians)' "$call" "$shot")"
  row mcp "tools/call - direct POST / 1 ms" "$added" "<=" 1 \
    "$(printf '%.3f ms added to a list_groups call' "$added")"
  row mcp "8 in flight / one call" "$(echo "$eight / $alone" | bc -l)" "<=" 2 \
    "$(printf '%.2f ms vs %.2f ms (medians)' "$eight" "$alone")"
}

# ---- agent ----
# The agent on the get-secret-value rows' fake platform, logging in with the
# same access key: 100 templates of one secret each, rendered once at its
# start; timed from `agent start` until every file holds its value.
agent_ratio() {
  local morvelin="$build/src/client/morvelin" dir="$work/agent" i runs=() t0 t1 what="100 templates / 100 get-secret-value runs"
  if [ -z "$gsv_one" ]; then
    absent agent "$what" "no get-secret-value figure"
    return
  fi
  mkdir -p "$dir"
  seq 1 100 | xargs -P 8 -I{} "$morvelin" create-secret --name "/bench/a{}" --value "agent value {}" \
    >/dev/null 2>>"$work/agent.err" || true
  {
    printf 'render_interval = "1h"\naccess_type = "access_key"\naccess_id = "%s"\naccess_key = "%s"\n' \
      "$gsv_svc_id" "$gsv_svc_key"
    for i in $(seq 1 100); do
      printf '{{ (secret "/bench/a%s").Data.Value }}' "$i" >"$dir/a$i.tmpl"
      printf '[[template]]\nsource = "%s/a%s.tmpl"\ndestination = "%s/a%s.out"\n' "$dir" "$i" "$dir" "$i"
    done
  } >"$dir/agent.toml"
  chmod 600 "$dir/agent.toml"
  # rendered: every file written with its value (read without a process of
  # its own, so that the check costs little next to the render)
  rendered() {
    local v
    for ((i = 1; i <= 100; i++)); do
      v=
      [ -e "$dir/a$i.out" ] || return 1
      read -r v <"$dir/a$i.out" || true
      [ "$v" = "agent value $i" ] || return 1
    done
  }
  local run
  for run in 1 2 3; do
    rm -f "$dir"/*.out
    t0=$(date +%s%N)
    if ! "$morvelin" agent start -f "$dir/agent.toml" >/dev/null 2>>"$work/agent.err"; then
      absent agent "$what" "$(tail -1 "$work/agent.err")"
      return
    fi
    # At most 60 s.
    until rendered; do
      if [ $(($(date +%s%N) - t0)) -gt 60000000000 ]; then
        "$morvelin" agent stop >/dev/null 2>&1 || true
        absent agent "$what" "not rendered in 60 s: $(tail -1 "$HOME/.morvelin/agent/agent.log" 2>/dev/null)"
        return
      fi
    done
    t1=$(date +%s%N)
    "$morvelin" agent stop >/dev/null 2>>"$work/agent.err" || true
    runs+=("$(echo "($t1 - $t0) / 1000000000" | bc -l)")
  done
  local agent
  agent=$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 2p)
  row agent "$what" "$(echo "$agent / (100 * $gsv_one)" | bc -l)" "<=" 0.2 \
    "$(printf '%.2f s vs %.2f s (100 x %.1f ms)' "$agent" "$(echo "100 * $gsv_one" | bc -l)" \
      "$(echo "$gsv_one * 1000" | bc -l)")"
}

# ---- import-passwords ----
import_passwords_ratio() {
  local line
  if ! line=$("$root/bench/import_passwords.sh" "$build" 2>"$work/import.err"); then
    absent import-passwords "default pool / one worker" "$(tail -1 "$work/import.err")"
    return
  fi
  read -r ratio pool single <<<"$line"
  row import-passwords "one worker / default pool, 1,000 rows" "$ratio" ">=" 5 \
    "$(printf '%.1f s vs %.1f s' "$single" "$pool")"
}

# ---- file items ----
# A fake platform of its own (the one above answers slowly), a profile in a
# private HOME, one 10 MiB file; create is timed with the item deleted before
# each run, download into a file replaced each time.
file_item_ratios() {
  local morvelin="$build/src/client/morvelin" line
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
    fake_pid=
  fi
  rm -f "$work/fi.lines"
  mkfifo "$work/fi.lines"
  "$build/tests/fake/platform/morvelin-fake-platform" --kfm 3 >"$work/fi.lines" &
  fake_pid=$!
  declare -A svc
  while IFS= read -r line; do
    [ "$line" = ready ] && break
    svc[${line%%=*}]=${line#*=}
  done <"$work/fi.lines"

  local home="$work/fi-home" file="$work/fi.bin" out="$work/fi-out.bin" err="$work/fi.err"
  mkdir -p "$home/.morvelin"
  printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "%s"\n' "${svc[account]##*:}" >"$home/.morvelin/settings"
  head -c 10485760 /dev/urandom >"$file"
  local what
  if ! HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true "$morvelin" configure --access-id "${svc[access_id]}" \
    --access-key "${svc[access_key]}" >/dev/null 2>"$err" ||
    ! HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true "$morvelin" file-item create --name /bench/f \
      --file-path "$file" >/dev/null 2>>"$err"; then
    for what in "create / curl PUT" "download / curl GET" "create peak RSS / 5x file" "download peak RSS / 5x file"; do
      absent file-item "$what" "$(tail -1 "$err")"
    done
    return
  fi
  local url base
  url=$(HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true "$morvelin" file-item describe --name /bench/f \
    --with-download-url | jq -r '.file_download.url')
  base=${url%%/blob/*}

  local env="HOME=$home MORVELIN_CLI_NON_INTERACTIVE=true"
  timed "$work/fi-create.json" "env $env $morvelin file-item create --name /bench/g --file-path $file" \
    "env $env $morvelin file-item delete --name /bench/g >/dev/null 2>&1 || true"
  timed "$work/fi-put.json" "curl -sf -o /dev/null -T $file $base/blob/scratch/put"
  timed "$work/fi-download.json" "env $env $morvelin file-item download --name /bench/f --out $out"
  timed "$work/fi-get.json" "curl -sf -o $out.curl $url"
  if ! cmp -s "$file" "$out"; then
    echo "bench/run.sh: the downloaded file differs from the one created" >&2
    exit 2
  fi
  local create put download get
  create=$(median_of "$work/fi-create.json")
  put=$(median_of "$work/fi-put.json")
  download=$(median_of "$work/fi-download.json")
  get=$(median_of "$work/fi-get.json")
  local ms='%.1f ms vs %.1f ms (medians)'
  row file-item "create 10 MiB / curl PUT" "$(echo "$create / $put" | bc -l)" "<=" 2 \
    "$(printf "$ms" "$(echo "$create * 1000" | bc -l)" "$(echo "$put * 1000" | bc -l)")"
  row file-item "download 10 MiB / curl GET" "$(echo "$download / $get" | bc -l)" "<=" 2 \
    "$(printf "$ms" "$(echo "$download * 1000" | bc -l)" "$(echo "$get * 1000" | bc -l)")"

  HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true "$morvelin" file-item delete --name /bench/g >/dev/null 2>&1 || true
  local peak five=$((5 * 10240))
  HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true /usr/bin/time -v "$morvelin" file-item create --name /bench/g \
    --file-path "$file" >/dev/null 2>"$work/fi-time.txt"
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/fi-time.txt")
  row file-item "create peak RSS / 5x the file" "$(echo "$peak / $five" | bc -l)" "<=" 1 \
    "$(printf '%.1f MiB vs %.1f MiB' "$(echo "$peak / 1024" | bc -l)" "$(echo "$five / 1024" | bc -l)")"
  HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true /usr/bin/time -v "$morvelin" file-item download --name /bench/f \
    --out "$out" >/dev/null 2>"$work/fi-time.txt"
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/fi-time.txt")
  row file-item "download peak RSS / 5x the file" "$(echo "$peak / $five" | bc -l)" "<=" 1 \
    "$(printf '%.1f MiB vs %.1f MiB' "$(echo "$peak / 1024" | bc -l)" "$(echo "$five / 1024" | bc -l)")"
}

# ---- jq-filter ----
# A fake platform of its own (no delays), a private HOME with kept
# credentials and one JSON secret; the filter against a pipe to jq.
jq_filter_ratio() {
  local morvelin="$build/src/client/morvelin"
  local home="$work/jq-home" err="$work/jq.err" what="get-secret-value --jq-expression .a / piped to jq .a"
  local env="HOME=$home MORVELIN_CLI_NON_INTERACTIVE=true"
  declare -A svc
  if ! fake_of_its_own 3 "$home"; then
    absent jq-filter "$what" "$(tail -1 "$work/own-fake.err")"
    return
  fi
  if ! env $env "$morvelin" create-secret --name /bench/j --value '{"a":"one","b":[1,2,3]}' >/dev/null 2>"$err" ||
    [ "$(env $env "$morvelin" get-secret-value --name /bench/j --jq-expression .a 2>>"$err")" != one ] ||
    [ "$(env $env "$morvelin" get-secret-value --name /bench/j --jq-expression '.b | length' 2>>"$err")" != 3 ]; then
    absent jq-filter "$what" "$(tail -1 "$err")"
    return
  fi
  # A plain path is looked up without libjq; any other expression is
  # compiled by libjq in the filter's child, as jq compiles it, and one
  # the program knows compiles ('.b | length') gives its verdict at once.
  local expr filter pipe goal
  # Both commands get the private HOME from hyperfine's own environment:
  # an `env` before the program would be one more program started on the
  # filter's path (some 0.6 ms), where the pipe's runs beside jq's compile.
  for expr in .a '.b | length'; do
    (
      export HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true
      timed "$work/jq-filter.json" "$morvelin get-secret-value --name /bench/j --jq-expression '$expr'"
      timed "$work/jq-pipe.json" "$morvelin get-secret-value --name /bench/j | jq '$expr'"
    ) || exit 2
    filter=$(median_of "$work/jq-filter.json")
    pipe=$(median_of "$work/jq-pipe.json")
    # libjq's compile is the same in both: what the filter adds is the
    # program's own start before its child's fork and its end after.
    goal=1.1
    [ "$expr" = .a ] || goal=1.2
    row jq-filter "get-secret-value --jq-expression '$expr' / piped to jq" "$(echo "$filter / $pipe" | bc -l)" "<=" "$goal" \
      "$(printf '%.1f ms vs %.1f ms (medians)' "$(echo "$filter * 1000" | bc -l)" "$(echo "$pipe * 1000" | bc -l)")"
  done
  # The peak of one result near the results' bound (256 MiB), and of
  # results of tens of bytes each until the bound stops them, against 1.5x
  # the bound above the peak of the same command with a small result. The
  # figure of /usr/bin/time is the larger of the program's own peak and its
  # reaped child's, so that the child's is held to the goal as well.
  local base peak
  peak_kib() {
    /usr/bin/time -v env $env "$morvelin" get-secret-value --name /bench/j --jq-expression "$1" >/dev/null \
      2>"$work/jq-time.txt" || true
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/jq-time.txt"
  }
  base=$(peak_kib '.b | length')
  for expr in '"x" * 250000000' 'repeat("abcdefghij")'; do
    peak=$(peak_kib "$expr")
    row jq-filter "peak RSS of --jq-expression '$expr' / 1.5x the bound + base" \
      "$(echo "$peak / (1.5 * 262144 + $base)" | bc -l)" "<=" 1 \
      "$(printf '%.1f MiB vs 384 MiB + %.1f MiB' "$(echo "$peak / 1024" | bc -l)" "$(echo "$base / 1024" | bc -l)")"
  done
}

# ---- list-items ----
# N static secrets (each with EXTRA, more of its fields) seeded into a fake
# platform of their own, listed in pages of 1,000 by the program, and with
# CURL set by curl with the credentials the program keeps in its private
# HOME: 100,000 ordinary ones against curl, 400,000 that carry general info
# for the peak alone.
list_items_ratios() {
  list_items_rows 100000 "" curl
  list_items_rows 400000 ',"item_general_info":{"display_metadata":"m"}' ""
  list_items_hostile
}
# fake_of_its_own KFM HOME [OPTION...]: a fake platform of the caller's own
# with KFM key fragment services (and the options given), in place of the
# one running; its lines in the caller's array svc, the program's HOME at
# HOME configured for it (its error in $work/own-fake.err); false when it
# could not be.
fake_of_its_own() {
  local kfm=$1 home=$2 line
  shift 2
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
    fake_pid=
  fi
  rm -f "$work/own-fake.lines"
  mkfifo "$work/own-fake.lines"
  "$build/tests/fake/platform/morvelin-fake-platform" --kfm "$kfm" "$@" >"$work/own-fake.lines" &
  fake_pid=$!
  svc=()
  while IFS= read -r line; do
    [ "$line" = ready ] && break
    svc[${line%%=*}]=${line#*=}
  done <"$work/own-fake.lines"
  mkdir -p "$home/.morvelin"
  printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "%s"\n' "${svc[account]##*:}" >"$home/.morvelin/settings"
  env HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true "$build/src/client/morvelin" configure \
    --access-id "${svc[access_id]}" --access-key "${svc[access_key]}" >/dev/null 2>"$work/own-fake.err"
}

# The fake platform of the seed $1 (and the options after $2), its lines in
# the array svc, the program's HOME at $2 configured for it (its error in
# $work/li.err); false when it could not be.
list_items_fake() {
  local seed=$1 home=$2 status=0
  shift 2
  fake_of_its_own 1 "$home" --seed "$seed" "$@" || status=$?
  cp "$work/own-fake.err" "$work/li.err"
  return "$status"
}
list_items_hostile() {
  local seed="$work/li-hostile.json" home="$work/li-hostile-home" out="$work/li-hostile-out.json"
  local what='one page of 100 MB of "<", --as 2 GiB: printed / whole' n=100000000 want got
  declare -A svc
  {
    printf '[{"kind":"item","name":"/bench/hostile","item_type":"STATIC_SECRET","item_sub_type":"generic",'
    printf '"item_metadata":"'
    head -c "$n" /dev/zero | tr '\0' '<'
    printf '"}]'
  } >"$seed"
  # The page's "<" as they are, 100 MB: a page the program's bound of a
  # reply (256 MiB) takes, and which it prints as six times as many bytes.
  if ! list_items_fake "$seed" "$home" --items-unescaped; then
    absent list-items "$what" "$(tail -1 "$work/li.err")"
    return
  fi
  rm -f "$seed"
  local code=0 peak
  env HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true /usr/bin/time -v prlimit --as=$((2 << 30)) -- \
    "$build/src/client/morvelin" list-items >"$out" 2>"$work/li-hostile-time.txt" || code=$?
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/li-hostile-time.txt")
  got=$(wc -c <"$out")
  if [ "$code" -ne 0 ] || [ "$(jq -r '.items[0].item_metadata | length' "$out" 2>/dev/null)" != "$n" ]; then
    row list-items "$what" 0 ">=" 1 \
      "exit $code, $got bytes printed: $(grep -v '^\s' "$work/li-hostile-time.txt" | tail -1)"
  else
    want=$((n * 6))
    row list-items "$what" "$(echo "$got / $want" | bc -l)" ">=" 1 \
      "$(printf '%.1f MiB printed, the metadata %.1f MiB of it; peak %.1f MiB' "$(echo "$got / 1048576" | bc -l)" \
        "$(echo "$want / 1048576" | bc -l)" "$(echo "$peak / 1024" | bc -l)")"
  fi
  rm -f "$out"
  kill "$fake_pid" 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
  fake_pid=
}
list_items_rows() {
  local morvelin="$build/src/client/morvelin" line n=$1 extra=$2 withCurl=$3 i
  local label
  label="$(printf "%'d" "$n" 2>/dev/null || echo "$n") items${extra:+ with general info}"
  if [ -n "$fake_pid" ]; then
    kill "$fake_pid" 2>/dev/null || true
    wait "$fake_pid" 2>/dev/null || true
    fake_pid=
  fi
  local seed="$work/li-seed.json" home="$work/li-home" err="$work/li.err" out="$work/li-out.json"
  {
    printf '['
    for ((i = 0; i < n; i++)); do
      printf '%s{"kind":"item","name":"/bench/list/s%06d","item_type":"STATIC_SECRET","item_sub_type":"generic"%s}' \
        "$([ $i -eq 0 ] || echo ,)" "$i" "$extra"
    done
    printf ']'
  } >"$seed"
  rm -f "$work/li.lines"
  mkfifo "$work/li.lines"
  "$build/tests/fake/platform/morvelin-fake-platform" --kfm 1 --seed "$seed" >"$work/li.lines" &
  fake_pid=$!
  declare -A svc
  while IFS= read -r line; do
    [ "$line" = ready ] && break
    svc[${line%%=*}]=${line#*=}
  done <"$work/li.lines"
  mkdir -p "$home/.morvelin"
  printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "%s"\n' "${svc[account]##*:}" >"$home/.morvelin/settings"
  local env="HOME=$home MORVELIN_CLI_NON_INTERACTIVE=true" what
  if ! env $env "$morvelin" configure --access-id "${svc[access_id]}" --access-key "${svc[access_key]}" \
    >/dev/null 2>"$err" || ! env $env "$morvelin" list-items >"$out" 2>>"$err" ||
    [ "$(jq '.items | length' "$out")" != "$n" ]; then
    absent list-items "$label: peak RSS / bytes printed" "$(tail -1 "$err")"
    [ -z "$withCurl" ] || absent list-items "$label / curl of the same pages" "$(tail -1 "$err")"
    return
  fi
  # The credentials the program keeps for the account service, and the
  # pages it asks for.
  local creds
  creds=$(cat "$home"/.morvelin/.tmp_creds/* 2>/dev/null | jq -r '.. | .duz_creds? // empty' | head -1)
  local urls="$work/li-curl.txt" q="items=1000&item_accessibility=0&basic_data=false&with_qjn_sync_details=false"
  : >"$urls"
  for ((i = 0; i < n; i += 1000)); do
    printf 'url = "%s/items?%s%s"\noutput = "/dev/null"\n' "${svc[account]}" "$q" \
      "$([ $i -eq 0 ] || echo "&pagination_token=$i")" >>"$urls"
  done
  # One run each: the fake's pages take it some 20 ms each at this size,
  # which both sides wait for alike.
  local ours curl peak bytes t0 t1
  t0=$(date +%s%N)
  env $env /usr/bin/time -v "$morvelin" list-items >"$out" 2>"$work/li-time.txt"
  t1=$(date +%s%N)
  ours=$(echo "($t1 - $t0) / 1000000000" | bc -l)
  peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/li-time.txt")
  bytes=$(wc -c <"$out")
  row list-items "$label: peak RSS / bytes printed" "$(echo "$peak * 1024 / $bytes" | bc -l)" "<=" 1.2 \
    "$(printf '%.1f MiB vs %.1f MiB' "$(echo "$peak / 1024" | bc -l)" "$(echo "$bytes / 1048576" | bc -l)")"
  if [ -n "$withCurl" ]; then
    # It asks for the pages as the program does, compressed with gzip (the
    # fake then compresses them for both alike), and keeps them as they come.
    t0=$(date +%s%N)
    curl -sf -H "vuvazevuvov-accesscreds: $creds" -H "Accept-Encoding: gzip" -K "$urls"
    t1=$(date +%s%N)
    curl=$(echo "($t1 - $t0) / 1000000000" | bc -l)
    row list-items "$label / curl of the same $((n / 1000)) pages" "$(echo "$ours / $curl" | bc -l)" "<=" 1.5 \
      "$(printf '%.1f s vs %.1f s (one run each)' "$ours" "$curl")"
  fi
  kill "$fake_pid" 2>/dev/null || true
  wait "$fake_pid" 2>/dev/null || true
  fake_pid=
}

# ---- the Redis key scan ----
redis_scan_ratio() {
  local out="$work/redis-scan.txt" what="5,000,000 hashes: peak RSS / server memory" peak server held seconds
  if ! "$build/bench/redis_scan_bench" 5000000 >"$out" 2>"$work/redis-scan.err"; then
    absent redis-scan "$what" "$(tail -1 "$work/redis-scan.err" 2>/dev/null)"
    missed=1
    return
  fi
  peak=$(awk '$1 == "scan" { print $5 }' "$out")
  server=$(awk '$1 == "scan" { print $7 }' "$out")
  held=$(awk '$1 == "scan" { print $9 }' "$out")
  seconds=$(awk '$1 == "scan" { print $11 }' "$out")
  row redis-scan "$what" "$(echo "$peak / $server" | bc -l)" "<=" 1 \
    "$(printf '%.1f MiB vs %.1f MiB; %.1f MiB counted, %s s' "$(echo "$peak / 1048576" | bc -l)" \
      "$(echo "$server / 1048576" | bc -l)" "$(echo "$held / 1048576" | bc -l)" "$seconds")"
}

# ---- post-quantum engines ----
pq_ratios() {
  local json="$work/pq.json"
  "$build/bench/pq_bench" --benchmark_min_time=1 --benchmark_format=json >"$json" 2>/dev/null
  pq_time() { jq -r --arg n "$1" '.benchmarks[] | select(.name == $n) | .real_time' "$json"; }
  local kem x25519 dsa engine rsa us='%.1f us vs %.1f us'
  kem=$(pq_time BM_MlKem768_KeyGenEncapsDecaps)
  x25519=$(pq_time BM_X25519_KeyGenAgree)
  dsa=$(pq_time BM_MlDsa65_Sign)
  engine=$(pq_time BM_MlDsa65_EngineSign)
  rsa=$(pq_time BM_Rsa2048_Sign)
  row post-quantum "ML-KEM-768 kg+enc+dec / X25519 kg+agree" "$(echo "$kem / $x25519" | bc -l)" "<=" 3 \
    "$(printf "$us" "$(echo "$kem / 1000" | bc -l)" "$(echo "$x25519 / 1000" | bc -l)")"
  row post-quantum "ML-DSA-65 sign / RSA-2048 sign" "$(echo "$dsa / $rsa" | bc -l)" "<=" 2 \
    "$(printf "$us" "$(echo "$dsa / 1000" | bc -l)" "$(echo "$rsa / 1000" | bc -l)")"
  row post-quantum "ML-DSA-65 engine sign (stored key) / RSA" "$(echo "$engine / $rsa" | bc -l)" "<=" 2 \
    "$(printf "$us" "$(echo "$engine / 1000" | bc -l)" "$(echo "$rsa / 1000" | bc -l)")"
}

oauth2_ratio() {
  local json="$work/oauth2.json" per_s verify_s fetched
  "$build/bench/oauth2_bench" --benchmark_min_time=1 --benchmark_format=json >"$json" 2>/dev/null
  per_s=$(jq -r '.benchmarks[0] | 1e9 / .real_time' "$json")
  fetched=$(jq -r '.benchmarks[0].keyset_requests' "$json")
  verify_s=$(openssl speed -seconds 3 -mr rsa2048 2>/dev/null | awk -F: '/^\+F2:/ { print $5 }')
  row oauth2 "Authenticate RS256, held keys / rsa2048 verify" "$(echo "$per_s / $verify_s" | bc -l)" ">=" 0.5 \
    "$(printf '%.0f/s vs %.0f/s, key set fetched %s time(s)' "$per_s" "$verify_s" "$fetched")"
}

# ---- oracle, hana, mssql ----
# query_ratio AREA PEER: AREA_query_bench against the npm client of
# tests/PEER, on the same server.
query_ratio() {
  local area=$1 folder=$2 out="$work/$1.txt" ours theirs peak limit what="10,000-row query / the npm client's"
  local peer="$build/tests/$folder/peer"
  if ! "$root/tests/$folder/setup.sh" "$peer" >"$work/$area.err" 2>&1 || [ -f "$peer/.unavailable" ] ||
    ! "$build/bench/${area}_query_bench" "$peer" 9 >"$out" 2>>"$work/$area.err"; then
    absent "$area" "$what" "$(tail -1 "$work/$area.err" 2>/dev/null)"
    return
  fi
  ours=$(awk '$1 == "ours" { print $3 }' "$out")
  theirs=$(awk '$1 == "peer" { print $3 }' "$out")
  row "$area" "$what" "$(echo "$ours / $theirs" | bc -l)" "<=" 1 \
    "$(printf '%.1f ms vs %.1f ms (medians)' "$ours" "$theirs")"
  # The bench that measures it prints its memory line too.
  peak=$(awk '$1 == "memory" { print $3 }' "$out")
  limit=$(awk '$1 == "memory" { print $5 }' "$out")
  if [ -n "$peak" ]; then
    row "$area" "one value of 10x the byte limit: peak / limit" "$(echo "$peak / $limit" | bc -l)" "<=" 2 \
      "$(printf '%.1f MiB above the peak before, stopped at the limit' "$(echo "$peak / 1048576" | bc -l)")"
  fi
}

# ---- mysql, postgres ----
# db_ratios AREA TYPE PEER: db_query_bench TYPE against the npm client of
# tests/PEER on the same real server, and its memory row.
db_ratios() {
  local area=$1 type=$2 folder=$3 out="$work/$1.txt" ours theirs engine peak limit what="10,000-row query / the npm client's"
  local peer="$build/tests/$folder/peer" mem="result of 10x the byte limit: peak / limit"
  local statement="the same, rows made maps and counted / npm's"
  local stamped="a TIMESTAMP column of a SYSTEM session / npm's"
  local logins="50 dispatched queries of TIMESTAMP rows in a SYSTEM session: logins / query"
  local years="20 dispatched queries of TIMESTAMP values of 20 years: logins / query"
  local cut="peak, 60,000 rows cut at 10,000 / 10,000 rows"
  if ! "$root/tests/$folder/setup.sh" "$peer" >"$work/$area.err" 2>&1 || [ -f "$peer/.unavailable" ] ||
    ! "$build/bench/db_query_bench" "$type" "$peer" 9 >"$out" 2>>"$work/$area.err"; then
    absent "$area" "$what" "$(tail -1 "$work/$area.err" 2>/dev/null)"
    absent "$area" "$statement"
    [ "$type" = mysql ] && absent "$area" "$cut" && absent "$area" "$stamped" && absent "$area" "$logins" &&
      absent "$area" "$years" && absent "$area" "the 10x result with a TIMESTAMP column: peak / limit"
    absent "$area" "$mem"
    missed=1
    return
  fi
  ours=$(awk '$1 == "ours" { print $3 }' "$out")
  theirs=$(awk '$1 == "peer" { print $3 }' "$out")
  engine=$(awk '$1 == "engine" { print $3 }' "$out")
  row "$area" "$what" "$(echo "$ours / $theirs" | bc -l)" "<=" 1 \
    "$(printf '%.1f ms vs %.1f ms (medians)' "$ours" "$theirs")"
  row "$area" "$statement" "$(echo "$engine / $theirs" | bc -l)" "<=" 1 \
    "$(printf '%.1f ms vs %.1f ms (medians)' "$engine" "$theirs")"
  if [ "$type" = mysql ]; then
    ours=$(awk '$1 == "stamped" { print $3 }' "$out")
    theirs=$(awk '$1 == "stamped-peer" { print $3 }' "$out")
    row "$area" "$stamped" "$(echo "$ours / $theirs" | bc -l)" "<=" 1.5 \
      "$(printf '%.1f ms vs %.1f ms (medians)' "$ours" "$theirs")"
    ours=$(awk '$1 == "memory-rows" { print $3 }' "$out")
    theirs=$(awk '$1 == "memory-rows" { print $5 }' "$out")
    row "$area" "$cut" "$(echo "$ours / $theirs" | bc -l)" "<=" 1.2 \
      "$(printf '%.1f MiB vs %.1f MiB' "$(echo "$ours / 1048576" | bc -l)" "$(echo "$theirs / 1048576" | bc -l)")"
    ours=$(awk '$1 == "logins" { print $2 }' "$out")
    theirs=$(awk '$1 == "logins" { print $4 }' "$out")
    row "$area" "$logins" "$(echo "$ours / $theirs" | bc -l)" "<=" 1.1 \
      "$(printf '%d logins for %d queries' "$ours" "$theirs")"
    ours=$(awk '$1 == "logins-years" { print $2 }' "$out")
    theirs=$(awk '$1 == "logins-years" { print $4 }' "$out")
    row "$area" "$years" "$(echo "$ours / $theirs" | bc -l)" "<=" 1.05 \
      "$(printf '%d logins for %d queries' "$ours" "$theirs")"
  fi
  peak=$(awk '$1 == "memory" { print $3 }' "$out")
  limit=$(awk '$1 == "memory" { print $5 }' "$out")
  row "$area" "$mem" "$(echo "$peak / $limit" | bc -l)" "<=" 2 \
    "$(printf '%.1f MiB above the peak before, stopped at the limit' "$(echo "$peak / 1048576" | bc -l)")"
  local times=10
  [ "$type" = mysql ] && times=5
  peak=$(awk '$1 == "memory-row" { print $3 }' "$out")
  row "$area" "one row of ${times}x the byte limit: peak / limit" "$(echo "$peak / $limit" | bc -l)" "<=" 2 \
    "$(printf '%.1f MiB above the size before, the row refused as it came' "$(echo "$peak / 1048576" | bc -l)")"
  if [ "$type" = mysql ]; then
    peak=$(awk '$1 == "memory-stamped" { print $3 }' "$out")
    row "$area" "the 10x result with a TIMESTAMP column: peak / limit" "$(echo "$peak / $limit" | bc -l)" "<=" 2 \
      "$(printf '%.1f MiB above the size before, stopped at the limit' "$(echo "$peak / 1048576" | bc -l)")"
  fi
}

pg_cancel_ratio() {
  local out="$work/pg_cancel.txt" what="cancel, process of 2 GiB / of 50 MiB" small large fork_small fork_large
  if ! "$build/bench/pg_cancel_bench" 200 >"$out" 2>"$work/pg_cancel.err"; then
    absent postgres-cancel "$what" "$(tail -1 "$work/pg_cancel.err")"
    missed=1
    return
  fi
  small=$(awk '$1 == "cancel-small" { print $2 }' "$out")
  large=$(awk '$1 == "cancel-large" { print $2 }' "$out")
  fork_small=$(awk '$1 == "fork-small" { print $2 }' "$out")
  fork_large=$(awk '$1 == "fork-large" { print $2 }' "$out")
  row postgres-cancel "$what" "$(echo "$large / $small" | bc -l)" "<=" 1.5 \
    "$(printf '%.2f ms vs %.2f ms (medians); a fork of the process %.1f ms vs %.1f ms' "$large" "$small" \
      "$fork_large" "$fork_small")"
}

mqueue_ratio() {
  local json="$work/mqueue.json"
  if ! "$build/bench/mqueue_bench" --benchmark_format=json >"$json" 2>/dev/null ||
    [ "$(jq -r '[.benchmarks[] | select(.error_occurred == true)] | length' "$json")" != 0 ]; then
    absent queue "handler pool sends / bare librabbitmq loop" \
      "$(jq -r '[.benchmarks[] | .error_message // empty] | first // "mqueue_bench failed"' "$json" 2>/dev/null)"
    missed=1
    return
  fi
  mq() { jq -r --arg n "$1" --arg k "$2" '.benchmarks[] | select(.name | startswith($n)) | .[$k]' "$json"; }
  local ratio pooled plain reliable complete
  ratio=$(mq BM_HandlerPoolAgainstPlainLoop ratio)
  pooled=$(mq BM_HandlerPoolAgainstPlainLoop handler_msgs_per_s)
  plain=$(mq BM_HandlerPoolAgainstPlainLoop plain_msgs_per_s)
  complete=$(mq BM_HandlerPoolAgainstPlainLoop complete)
  reliable=$(mq BM_HandlerReliableSends reliable_msgs_per_s)
  [ "${complete%.*}" = 1 ] || ratio=0
  row queue "handler pool sends / bare librabbitmq loop" "$ratio" ">=" 0.5 \
    "$(printf '%.0f/s vs %.0f/s, complete %s; reliable sends %.0f/s' "$pooled" "$plain" "${complete%.*}" "$reliable")"
}

wanted start-up && startup_ratios
wanted encryption && crypto_ratios
wanted memory && memory_ratio
gsv_one= gsv_svc_id= gsv_svc_key=
wanted get-secret-value && get_secret_value_ratios
wanted agent && agent_ratio
wanted jq-filter && jq_filter_ratio
wanted mcp && mcp_ratios
wanted import-passwords && import_passwords_ratio
wanted file-item && file_item_ratios
wanted list-items && list_items_ratios
wanted redis-scan && redis_scan_ratio
wanted post-quantum && pq_ratios
wanted oracle && query_ratio oracle oracle_peer
wanted hana && query_ratio hana hana_peer
wanted mssql && query_ratio mssql tds_peer
wanted mysql && db_ratios mysql mysql mysql_peer
wanted postgres && db_ratios postgres postgres pg_peer
wanted postgres-cancel && pg_cancel_ratio
wanted oauth2 && oauth2_ratio
wanted queue && mqueue_ratio
echo "measured in $(($(date +%s) - started)) s"
exit "$missed"
