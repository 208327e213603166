#!/bin/sh
# Builds the application alone, incrementally, and starts it from its build
# folder. Tests and timing programs are built by test.sh and build.sh.
set -eu
cd "$(dirname "$0")/.."
# Parallel jobs: every core unless JOBS says otherwise (JOBS=2 ./scripts/...).
JOBS="${JOBS:-$(nproc)}"
./scripts/install-deps.sh
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target DIZovo --parallel "$JOBS"
cd build/src
exec ./DIZovo "$@"
