#!/usr/bin/env bash
# Seeds the demo catalogue once, then runs the reference Service API on the loopback
# interface and prints the demo login.
#
#   KORVALUNE_SERVICE_DATA   data folder (default: $HOME/.local/share/korvalune-service)
#   KORVALUNE_SERVICE_PORT   port (default: 8765)
#   KORVALUNE_SERVICE_BIN    the korvalune-service binary (default: build/dev/bin, then build/*/bin)
#   KORVALUNE_DEMO_USER, KORVALUNE_DEMO_PASSWORD   the demo account (defaults: demo / listen2music)
#   KORVALUNE_ENGINE_DIR     folder holding <platform>/korvalune-audio-engine-stems[.exe] (optional)
#   KORVALUNE_SERVICE_LOG_REQUESTS=1   print one line per request (time, method, path, status)
#   KORVALUNE_ANALYSIS_CACHE  audio analyses kept by content hash, so seeding again decodes
#                            nothing (default: ${XDG_CACHE_HOME:-$HOME/.cache}/korvalune-service/analysis)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
data="${KORVALUNE_SERVICE_DATA:-$HOME/.local/share/korvalune-service}"
port="${KORVALUNE_SERVICE_PORT:-8765}"

bin="${KORVALUNE_SERVICE_BIN:-}"
if [[ -z "$bin" ]]; then
  for candidate in "$root/build/dev/bin/korvalune-service" "$root"/build/*/bin/korvalune-service; do
    if [[ -x "$candidate" ]]; then bin="$candidate"; break; fi
  done
fi
if [[ -z "$bin" || ! -x "$bin" ]]; then
  echo "korvalune-service is not built; build the korvalune-service target first." >&2
  exit 1
fi

mkdir -p "$data/media"
chmod 700 "$data"
db="$data/service.sqlite"

# The engine signing key is made here on first use and stays in the data folder.
key="$data/engine-signing-key.pem"
pubkey="$("$bin" engine-key --engine-key "$key")"

cache="${KORVALUNE_ANALYSIS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/korvalune-service/analysis}"
if [[ ! -f "$data/.seeded" ]]; then
  echo "Seeding the demo catalogue into $data (once)…"
  started=$(date +%s.%N)
  "$bin" seed-demo --db "$db" --media "$data/media" --analysis-cache "$cache"
  touch "$data/.seeded"
  echo "Seeding took $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s."
else
  # Keeps the stored demo password equal to the setting.
  "$bin" seed-demo --db "$db" --media "$data/media" > /dev/null
fi

echo "Korvalune reference service: http://127.0.0.1:$port/"
echo "Demo login: ${KORVALUNE_DEMO_USER:-demo}  password: ${KORVALUNE_DEMO_PASSWORD:-listen2music}"
echo "Engine signing public key (Ed25519, base64): $pubkey"

args=(serve --db "$db" --media "$data/media" --listen "127.0.0.1:$port" --engine-key "$key")
# Without a folder of engine builds, hand out the stem engine built beside the service.
engine_bin="$(dirname "$bin")/korvalune-audio-engine-stems"
if [[ -z "${KORVALUNE_ENGINE_DIR:-}" && -x "$engine_bin" ]]; then
  mkdir -p "$data/engine/linux-x64"
  cp "$engine_bin" "$data/engine/linux-x64/korvalune-audio-engine-stems"
  KORVALUNE_ENGINE_DIR="$data/engine"
fi
if [[ -n "${KORVALUNE_ENGINE_DIR:-}" ]]; then
  args+=(--engine-dir "$KORVALUNE_ENGINE_DIR")
fi
exec "$bin" "${args[@]}"
