#!/usr/bin/env bash
# Installs what is missing, then configures the dev preset and builds what the program needs to
# run: Korvalune, its library and the reference service (no tests, no benchmarks).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh "$@"
cmake --preset dev > /dev/null
cmake --build --preset run -j"$(nproc)"
