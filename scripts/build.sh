#!/bin/sh
# Installs what is missing, configures and builds into build/: everything,
# or only the targets named (./scripts/build.sh zem-instrument-sim).
set -eu
cd "$(dirname "$0")/.."
# Parallel jobs: every core unless JOBS says otherwise (JOBS=2 ./scripts/...).
JOBS="${JOBS:-$(nproc)}"
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
if [ $# -eq 0 ]; then
    cmake --build build --parallel "$JOBS"
else
    for target in "$@"; do
        cmake --build build --target "$target" --parallel "$JOBS"
    done
fi
