#!/usr/bin/env bash
# Remakes docs/monitoring-graph.png: two terminals (the real corvane, each on an Xvfb of its
# own and polling its own ctrlsim with moving values) scraped by the real Prometheus every 5 s;
# after MINUTES (default 4) headless Chromium takes Prometheus's graph page of the room
# temperature of both. Everything listens on 127.0.0.1 only. Run after ./run.sh test (or any
# build into build/):
#   tools/monitoring-screenshot.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)
minutes=${1:-4}
# Run as root, the terminal opens the simulators' pseudo-terminals only when told so
# (docs/SECURITY.md).
[ "$(id -u)" -ne 0 ] || export CORVANE_TEST_ROOT_PTY=1

. "$top/tools/install-missing.sh"
install_missing prometheus chromium xvfb xauth

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

targets=
# The rooms of the shipped packaging/prometheus/prometheus.yml, so that the picture shows the
# labels a site set up from it sees.
declare -A room=([a]=server-room-1 [b]=telecom-room)
for name in a b; do
    dir=$work/$name
    mkdir -p "$dir"
    cp "$top/build/corvane" "$dir/corvane"
    "$top/build/ctrlsim" --link "$dir/ctrlsim.tty" >"$dir/ctrlsim.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$dir/ctrlsim.tty" ] && break; sleep 0.05; done
    port=$(free_port)
    cat >"$dir/Config.ini" <<INI
[Main]
ComPort=1
Addr=1
Interval=400

[Ports]
COM1=$dir/ctrlsim.tty

[Metrics]
Listen=127.0.0.1:$port
INI
    display=:$((200 + RANDOM % 300))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    (cd "$dir" && DISPLAY=$display exec ./corvane) &
    pids+=($!)
    targets="$targets      - targets: ['127.0.0.1:$port']
        labels: {room: ${room[$name]}}
"
done

prom_port=$(free_port)
cat >"$work/prometheus.yml" <<YML
global:
  scrape_interval: 5s
scrape_configs:
  - job_name: corvane
    static_configs:
$targets
YML
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
    --web.listen-address="127.0.0.1:$prom_port" --log.level=error &
pids+=($!)

echo "Prometheus on http://127.0.0.1:$prom_port/ scraping two terminals; waiting $minutes min..." >&2
sleep $((minutes * 60))

url="http://127.0.0.1:$prom_port/graph?g0.expr=corvane_room_temperature_celsius&g0.tab=0&g0.range_input=${minutes}m"
sandbox=()
[ "$(id -u)" -eq 0 ] && sandbox=(--no-sandbox)
mkdir -p "$top/docs"
chromium --headless --disable-gpu "${sandbox[@]}" --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --hide-scrollbars \
    --window-size=1280,800 --virtual-time-budget=15000 \
    --screenshot="$top/docs/monitoring-graph.png" "$url" 2>/dev/null
echo "Wrote docs/monitoring-graph.png" >&2
