#!/usr/bin/env bash
# Builds Korvalune and the reference service, starts the service with its demo catalogue,
# and opens Korvalune against it (under Xvfb when there is no display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/build.sh --demo

port="${KORVALUNE_SERVICE_PORT:-8765}"
export KORVALUNE_SERVICE_PORT="$port"
export KORVALUNE_API_BASE="${KORVALUNE_API_BASE:-http://127.0.0.1:$port/}"
export KORVALUNE_WS_HOST="${KORVALUNE_WS_HOST:-ws://127.0.0.1:$port/}"
export KORVALUNE_WEBSITE_URL="${KORVALUNE_WEBSITE_URL:-http://127.0.0.1:$port/}"

log="$(mktemp -t korvalune-service.XXXXXX.log)"
bash scripts/start-service.sh > >(tee "$log") 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true' EXIT

# The first start seeds the demo catalogue from real audio, which can take a few minutes.
until grep -q "listening on" "$log" 2>/dev/null; do
  if ! kill -0 "$service_pid" 2>/dev/null; then
    echo "The reference service did not start; see $log" >&2
    exit 1
  fi
  sleep 0.2
done

# The client checks the downloaded stem engine against the service's signing key.
export KORVALUNE_ENGINE_PUBLIC_KEY="${KORVALUNE_ENGINE_PUBLIC_KEY:-$(sed -n 's/^Engine signing public key (Ed25519, base64): //p' "$log" | head -n1)}"

program="$root/build/dev/bin/Korvalune"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: running Korvalune under Xvfb, on a virtual screen."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$@"
else
  "$program" "$@"
fi
