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

# No sound server (a bare machine, or Xvfb): a private PulseAudio with a null sink, so the
# player has an output and the playhead moves with what it plays. Ended with the script.
if command -v pulseaudio >/dev/null && ! pactl info >/dev/null 2>&1; then
  pulse_dir="$(mktemp -d -t korvalune-pulse.XXXXXX)"
  chmod 700 "$pulse_dir"
  export XDG_RUNTIME_DIR="$pulse_dir"
  unset PULSE_SERVER
  HOME="$pulse_dir" pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit \
    -L "module-null-sink sink_name=korvalune rate=48000" -L module-native-protocol-unix \
    > "$pulse_dir/pulseaudio.log" 2>&1 &
  pulse_pid=$!
  trap 'kill "$service_pid" 2>/dev/null || true; kill "$pulse_pid" 2>/dev/null || true; rm -rf "$pulse_dir"' EXIT
  for _ in $(seq 50); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 && echo "No sound server: playing into a private null sink." \
    || echo "No sound server, and a private one did not start; see $pulse_dir/pulseaudio.log" >&2
fi

program="$root/build/dev/bin/Korvalune"
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "No display: running Korvalune under Xvfb, on a virtual screen."
  xvfb-run -a -s "-screen 0 1600x1000x24" "$program" "$@"
else
  "$program" "$@"
fi
