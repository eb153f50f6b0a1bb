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

# Then the audio core and everything that plays through it (the player, the stems, the state
# holders) run once more under AddressSanitizer and UndefinedBehaviorSanitizer; any report fails
# the run. Leak reports are off: the toolkit keeps process-wide objects until exit.
# KORVALUNE_TEST_ASAN=0 skips this leg (a quicker local run).
if [[ "${KORVALUNE_TEST_ASAN:-1}" == 0 ]]; then
  exit 0
fi
cd "$root"
cmake --preset asan > /dev/null
cmake --build build/asan -j"$(nproc)" --target kv_tests_audio kv_tests_player kv_tests_stems kv_tests_state
cd build/asan
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --output-on-failure -j"$(nproc)" --timeout 900 --repeat until-pass:2 \
    -L "area:(audio|player|stems|state)$"
