#!/bin/sh
# Installs what is missing, configures and builds into build/.
set -eu
cd "$(dirname "$0")/.."
# Parallel jobs: every core unless JOBS says otherwise (JOBS=2 ./scripts/...).
JOBS="${JOBS:-$(nproc)}"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$JOBS"
