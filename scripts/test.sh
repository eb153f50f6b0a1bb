#!/usr/bin/env bash
# Builds everything the tests need (unoptimised: quickest to compile; the benchmarks too, so that
# they keep building) and runs every test, headless.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
cmake --preset ci > /dev/null
cmake --build --preset ci -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd build/ci
# A test that fails is run once more before the run counts it as failed: the tests that listen
# depend on a sound server that a busy machine can starve.
ctest --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2
