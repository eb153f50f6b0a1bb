#!/usr/bin/env bash
# Installs what is missing, then configures and builds the dev preset.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh "$@"
cmake --preset dev > /dev/null
cmake --build --preset dev -j"$(nproc)"
