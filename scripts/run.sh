#!/bin/sh
# Builds the application and starts it from its build folder.
set -eu
cd "$(dirname "$0")/.."
./scripts/build.sh
cd build/src
exec ./DIZovo "$@"
