#!/usr/bin/env bash
# Installs the independent Oracle client (run in its thin mode: pure JavaScript, no Oracle software) into a folder of the build tree.
# setup.sh <dest>: see ../npm_peer/install.sh.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../npm_peer/install.sh" "$here" "$1" "the Oracle client"
