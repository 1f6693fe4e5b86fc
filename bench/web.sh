#!/bin/sh
# Web access under load, measured by hand (not run by CI): wrk against GET /health and
# GET /v1/decks on loopback with the server held to two cores, then 200 open event streams
# receiving a burst of 1,000 changes (bench/web_events.py).
#
#   apt-get install wrk        # once
#   bench/web.sh [build-dir]   # default: build; PORT=... for another port
#
# Figures on the shared 8-core development machine (RelWithDebInfo build), with the commands
# below (wrk -t4 -c200 -d10s on cores 2-5, the server on cores 0-1):
#   2026-12-13, load average 10.6 (other builds running):
#     GET /health    59,634 req/s, latency avg 3.4 ms, max 55 ms, no errors
#     GET /v1/decks   2,510 req/s (20 decks), latency avg 79 ms, max 175 ms, no errors or timeouts
#     200 event streams, 1,000 changes made in 0.26 s: 2 messages on every stream
#   the same day at load 5-16: /health 47,000-82,000 req/s; /v1/decks 2,500-3,000 req/s.
#   Before connections were served from an epoll set (a thread per connection): /health
#   9,400-20,000 req/s, /v1/decks 1,700-2,500 req/s with latencies up to 1.3 s.
#   After the store began keeping prepared statements (load 3.9-6.6): /v1/decks 9,800-13,100
#   req/s, latency avg 15-20 ms; /health 87,000-135,000 req/s.
# /v1/decks is bound by the store: every request reads web.json and runs the deck queries
# under the store lock.
set -eu

build=${1:-build}
desktop="$build/app/kestrin-desktop"
[ -x "$desktop" ] || { echo "no $desktop; build first" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is not installed (apt-get install wrk)" >&2; exit 1; }

work=$(mktemp -d)
home="$work/home"
mkdir -p "$home" "$work/web"
echo '<!doctype html>bench' > "$work/web/index.html"
port=${PORT:-18787} # another port when a second run is going on
token=kw_BENCH0000000000000000000000000000
printf '{\n  "enabled": true,\n  "bind": "127.0.0.1",\n  "port": %s,\n  "token": "%s"\n}' "$port" "$token" > "$home/web.json"
chmod 600 "$home/web.json"

KESTRIN_HOME="$home" KESTRIN_WEB_DIR="$work/web" KESTRIN_DISABLE_UPDATES=1 \
    taskset -c 0,1 "$desktop" --background 2>"$work/app.log" &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT INT TERM

i=0
until wrk -t1 -c1 -d1s "http://127.0.0.1:$port/health" >/dev/null 2>&1; do
    i=$((i + 1)); [ $i -lt 50 ] || { cat "$work/app.log" >&2; exit 1; }
    sleep 0.1
done

# A library with a few decks so the deck list does real work.
python3 "$(dirname "$0")/web_events.py" --home "$home" --seed-decks 20

echo "== machine load: $(uptime)"
echo "== GET /health, 200 connections, server on 2 cores"
taskset -c 2-5 wrk -t4 -c200 -d10s "http://127.0.0.1:$port/health"
echo "== GET /v1/decks, 200 connections, server on 2 cores"
taskset -c 2-5 wrk -t4 -c200 -d10s -H "Authorization: Bearer $token" "http://127.0.0.1:$port/v1/decks"
echo "== machine load: $(uptime)"
echo "== 200 event streams, a burst of 1,000 changes"
python3 "$(dirname "$0")/web_events.py" --home "$home" --port "$port" --token "$token" --streams 200 --changes 1000
