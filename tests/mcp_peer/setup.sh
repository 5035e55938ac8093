#!/usr/bin/env bash
# Installs the independent MCP client and servers (the pinned npm package,
# checked against the integrity hashes of package-lock.json, and the scripts
# beside this file) into a folder of the build tree: setup.sh <dest>. Runs
# again only when the pins or the scripts change.
# Outside CI a failed install leaves the reason in <dest>/.unavailable, and
# the tests skip with it; under CI (CI=true) it fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest="$1"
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
  unavailable "Node $(node --version) is too old: the MCP client needs 20 or later"
stamp="$dest/.installed"
want=$(cat "$here/package.json" "$here/package-lock.json" "$here"/*.mjs | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d "$dest/node_modules" ]; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$here"/*.mjs "$dest/"
# npm keeps its cache and logs in the build tree, never in HOME.
export npm_config_cache="$dest/.npm-cache" npm_config_update_notifier=false
if ! log=$(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error 2>&1); then
  unavailable "npm could not install the MCP client: $(printf '%s' "$log" | tail -n 3)"
fi
echo "$want" >"$stamp"
