#!/usr/bin/env bash
# Takes the README's screenshots of the real program on the demo catalogue, under Xvfb: the
# categories grid after logging in, the results of a search, and the row menu of a result.
# The program is driven the way a user drives it (mouse and keyboard through xdotool); nothing
# in it knows about this.
#
#   KORVALUNE_BUILD_DIR        build folder holding bin/Korvalune and bin/korvalune-service
#                              (default: build/dev)
#   KORVALUNE_SCREENSHOT_QUERY the search typed for the second picture (default: piano)
#   KORVALUNE_SCREENSHOT_LANG  interface language ru, en or de (default: en)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${KORVALUNE_BUILD_DIR:-$root/build/dev}"
query="${KORVALUNE_SCREENSHOT_QUERY:-piano}"
lang="${KORVALUNE_SCREENSHOT_LANG:-en}"
out="$root/docs/screenshots"
program="$build/bin/Korvalune"
service="$build/bin/korvalune-service"

for tool in xvfb-run xdotool import python3; do
  if ! command -v "$tool" > /dev/null; then
    echo "$tool is missing: bash scripts/install-deps.sh --demo" >&2
    exit 1
  fi
done
for binary in "$program" "$service"; do
  if [[ ! -x "$binary" ]]; then
    echo "$binary is not built; build the Korvalune and korvalune-service targets first." >&2
    exit 1
  fi
done

work="$(mktemp -d -t korvalune-shots.XXXXXX)"
service_pid=""
cleanup() {
  if [[ -n "$service_pid" ]]; then kill "$service_pid" 2> /dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A free loopback port, and a data folder of its own, so a running service is left alone.
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
mkdir -p "$work/data" "$work/home" "$work/run"
chmod 700 "$work/run"
log="$work/service.log"
KORVALUNE_SERVICE_DATA="$work/data" KORVALUNE_SERVICE_PORT="$port" KORVALUNE_SERVICE_BIN="$service" \
  bash scripts/start-service.sh > "$log" 2>&1 &
service_pid=$!
# The first start seeds the demo catalogue, which can take minutes on a busy machine: wait as
# long as the service lives.
until grep -q "listening on" "$log" 2> /dev/null; do
  if ! kill -0 "$service_pid" 2> /dev/null; then
    echo "The reference service did not start; see its output:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.2
done
# The run script's own summary line; seeding prints the account too, in another form.
user="$(sed -n 's/^Demo login: \([^ ]*\) .*/\1/p' "$log" | head -n 1)"
password="$(sed -n 's/^Demo login: .* password: \(.*\)$/\1/p' "$log" | head -n 1)"

mkdir -p "$out"
cat > "$work/drive.sh" << 'DRIVE'
#!/usr/bin/env bash
set -euo pipefail
program="$1"; user="$2"; password="$3"; query="$4"; out="$5"
"$program" > "$KORVALUNE_SHOT_LOG" 2>&1 &
app=$!
trap 'kill "$app" 2> /dev/null || true' EXIT

window="$(timeout 60 xdotool search --sync --onlyvisible --name '^Korvalune$' | head -n 1)"
xdotool windowmove "$window" 0 0 windowsize "$window" 1280 800
sleep 3

# Signed out, the first requests are refused and the login dialog opens by itself with the
# user name field focused: fill it in by keyboard, then move to the login button and press it.
xdotool type --delay 40 "$user"
xdotool key Tab
xdotool type --delay 40 "$password"
xdotool key Return
sleep 0.5
xdotool key Return
sleep 5
import -window root -crop 1280x800+0+0 "$out/categories.png"

# The search field is the second field of the app bar's right-hand group.
xdotool mousemove --window "$window" 1100 24 click 1
sleep 0.3
xdotool type --delay 60 "$query"
sleep 1
xdotool key Return
sleep 5
import -window root -crop 1280x800+0+0 "$out/search-results.png"

# The row menu of the first result, opened by a right click on the row.
xdotool mousemove --window "$window" 600 110 click 3
sleep 1
import -window root -crop 1280x800+0+0 "$out/row-menu.png"
xdotool key Escape
DRIVE
chmod +x "$work/drive.sh"

echo "Korvalune against http://127.0.0.1:$port/ (demo login $user)"
HOME="$work/home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  LANGUAGE="$lang" QT_QPA_PLATFORM=xcb \
  KORVALUNE_API_BASE="http://127.0.0.1:$port/" KORVALUNE_WS_HOST="ws://127.0.0.1:$port/" \
  KORVALUNE_WEBSITE_URL="http://127.0.0.1:$port/" KORVALUNE_SHOT_LOG="$work/korvalune.log" \
  xvfb-run -a -s "-screen 0 1280x800x24" "$work/drive.sh" "$program" "$user" "$password" "$query" "$out"

echo "Screenshots: $out/categories.png $out/search-results.png $out/row-menu.png"
