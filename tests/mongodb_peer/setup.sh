#!/usr/bin/env bash
# Installs an independent MongoDB client (pure JavaScript) into a folder of the build tree.
# setup.sh <dest>: see ../npm_peer/install.sh.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../npm_peer/install.sh" "$here" "$1" "the MongoDB client"
