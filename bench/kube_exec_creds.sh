#!/usr/bin/env bash
# get-kube-exec-creds with a fresh cached certificate (a Kubernetes client runs
# it for every request) against `morvelin --version`; goal: at most 3x.
# Usage: bench/kube_exec_creds.sh [build-dir] [hyperfine options...]
# The fake platform (tests/fake/platform) answers the issuer's signing
# credentials with 500, so a run that needed a new certificate would fail:
# every timed run is served from the cache.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${1:-$root/build}"
shift || true
bin="$build/src/client/morvelin"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" MORVELIN_CLI_NON_INTERACTIVE=true
unset MORVELIN_GATEWAY_URL MORVELIN_URL MORVELIN_DEFAULT_PROFILE || true

fake="$build/tests/fake/platform/morvelin-fake-platform"
"$fake" --fail GetPKICertIssuerAccessCredentials=500 >"$home/fake.out" 2>/dev/null &
fake_pid=$!
trap 'kill $fake_pid 2>/dev/null; rm -rf "$home"' EXIT
for _ in $(seq 100); do grep -q '^ready$' "$home/fake.out" && break; sleep 0.1; done
value() { sed -n "s/^$1=//p" "$home/fake.out"; }
account=$(value account)
mkdir -p -m 700 "$home/.morvelin"
printf 'dns = "127.0.0.1"\nprotocol = "http"\nport = "%s"\n' "${account##*:}" >"$home/.morvelin/settings"
"$bin" configure --access-id "$(value access_id)" --access-key "$(value access_key)" >/dev/null

# A key and a certificate valid for a day, cached under v2-<md5 of the key>.
openssl genrsa -out "$home/kube.pem" 2048 2>/dev/null
openssl req -x509 -new -key "$home/kube.pem" -subj /CN=bench -days 1 -out "$home/kube.crt" 2>/dev/null
cache="$home/.morvelin/.tmp_kubectl_exec_creds"
mkdir -p -m 700 "$cache"
python3 - "$home/kube.crt" "$home/kube.pem" "$cache" <<'PY'
import hashlib, json, sys
cert, key, folder = open(sys.argv[1]).read(), open(sys.argv[2], 'rb').read(), sys.argv[3]
path = folder + '/v2-' + hashlib.md5(key).hexdigest()
json.dump({'clientCertificateData': cert, 'clientKeyData': key.decode(), 'parentCertificateData': ''},
          open(path, 'w'), separators=(',', ':'))
PY

cmd="$bin get-kube-exec-creds -c /pki -k $home/kube.pem"
$cmd >/dev/null  # fails here if the run needed the platform
# The third line is the program's start-up alone for a command that reaches
# the platform (its service discovery, GET /status), ended by a missing flag
# before the command does anything: what the cached run adds is the
# difference between the second and the third.
hyperfine -N -i --warmup 20 --runs 200 "$@" "$bin --version" "$cmd" "$bin get-kube-exec-creds -c /pki"
