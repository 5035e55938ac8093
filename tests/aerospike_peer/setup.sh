#!/usr/bin/env bash
# Installs an independent Aerospike client into a folder of the build tree
# (its native part comes built for this Node in the package).
# setup.sh <dest>: see ../npm_peer/install.sh.
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../npm_peer/install.sh" "$here" "$1" "the Aerospike client"
