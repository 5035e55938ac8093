#!/usr/bin/env bash
# Installs one of the tests' independent npm peers (its pinned packages,
# checked against the integrity hashes of its package-lock.json, and the
# scripts beside them) into a folder of the build tree:
#   install.sh <peer's source folder> <dest> <what the peer is>
# Runs again only when the pins or the scripts change. npm keeps its cache
# and logs in the build tree, never in HOME.
# Outside CI a failed install leaves the reason in <dest>/.unavailable, and
# the tests skip with it; under CI (CI=true) it fails.
set -uo pipefail
here=$(cd "$1" && pwd)
dest="$2"
what="$3"
mkdir -p "$dest"
rm -f "$dest/.unavailable"
unavailable() {
  echo "$1" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  echo "$1" >"$dest/.unavailable"
  exit 0
}
command -v node >/dev/null || unavailable "node is not installed (Node 20 or later is needed)"
command -v npm >/dev/null || unavailable "npm is not installed"
node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 20 ? 0 : 1)' ||
  unavailable "Node $(node --version) is too old: $what needs 20 or later"
stamp="$dest/.installed"
want=$(cat "$here/package.json" "$here/package-lock.json" "$here"/*.mjs | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d "$dest/node_modules" ]; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$dest/"
export npm_config_cache="$dest/.npm-cache" npm_config_update_notifier=false
if ! log=$(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error 2>&1); then
  unavailable "npm could not install $what: $(printf '%s' "$log" | tail -n 3)"
fi
echo "$want" >"$stamp"
