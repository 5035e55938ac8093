#!/usr/bin/env bash
# Installs the independent post-quantum peer (pinned npm packages, checked
# against the integrity hashes of package-lock.json) into a folder of the
# build tree: setup.sh <dest>. Runs again only when the pins change.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest="$1"
command -v node >/dev/null || { echo "node is not installed (Node 20.19 or later is needed)" >&2; exit 1; }
command -v npm >/dev/null || { echo "npm is not installed" >&2; exit 1; }
node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a==20&&b>=19)?0:1)' ||
  { echo "Node $(node --version) is too old: the peer needs 20.19 or later" >&2; exit 1; }
mkdir -p "$dest"
stamp="$dest/.installed"
want=$(cat "$here/package.json" "$here/package-lock.json" "$here/peer.mjs" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d "$dest/node_modules" ]; then
  exit 0
fi
cp "$here/package.json" "$here/package-lock.json" "$here/peer.mjs" "$dest/"
# npm keeps its cache and logs in the build tree, never in HOME.
export npm_config_cache="$dest/.npm-cache" npm_config_update_notifier=false
(cd "$dest" && npm ci --no-audit --no-fund --ignore-scripts --loglevel=error)
echo "$want" >"$stamp"
