#!/usr/bin/env bash
# Builds everything and runs every test, headless.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build/dev
ctest --output-on-failure -j"$(nproc)" --timeout 600
