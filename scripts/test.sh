#!/bin/sh
# Builds the tests under AddressSanitizer and UndefinedBehaviorSanitizer, in
# a build folder of their own (build-tests/), and runs every test, headless.
# Fails when a test fails or a sanitizer finds something. The application
# and the timing programs stay unsanitised in build/ (run.sh, build.sh).
set -eu
cd "$(dirname "$0")/.."
# Parallel jobs: every core unless JOBS says otherwise (JOBS=2 ./scripts/...).
JOBS="${JOBS:-$(nproc)}"
./scripts/install-deps.sh
cmake -S . -B build-tests -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_SANITIZE=ON >/dev/null
cmake --build build-tests --parallel "$JOBS"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build-tests --output-on-failure --parallel "$JOBS"
