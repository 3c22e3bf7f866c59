#!/usr/bin/env bash
# The whole system in one command, on a fresh Debian machine (run as root): sets up, builds the
# Windows targets, starts the tuner-server emulator on loopback with its built-in catalogue,
# installs a copy of the driver beside its settings file the way a user does, runs
# `bonhost list` and then `bonhost record` of one channel for ten seconds into a file, prints
# the summary, checks that the recording is clean, stops the emulator and builds the ZIP.
# Exits non-zero on any failure.
#   bash scripts/demo.sh          the 64-bit driver with the 64-bit bonhost
#   bash scripts/demo.sh --x86    the 32-bit driver with the 32-bit bonhost
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
driver_build=build/mingw
case "${1:-}" in
  "") ;;
  --x86) driver_build=build/mingw32 ;;
  *) echo "usage: demo.sh [--x86]" >&2; exit 2 ;;
esac

# The channel recorded: space 0 of the built-in catalogue is GR; its channel 0 is GR 27.
space=0
channel=0
channel_type=GR
channel_id=27
seconds=10
rate_mbit=16   # about what a terrestrial multiplex carries

step() { printf '\n== %s\n' "$*"; }
fail() {
  printf '\ndemo: FAILED: %s\n' "$*" >&2
  exit 1
}

step "setup (scripts/setup.sh)"
bash scripts/setup.sh

step "build: the driver, bonhost and tuner-server, 64-bit (mingw preset) and 32-bit (mingw32, for the ZIP)"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$(nproc)" --target BonDriver_Zuberan bonhost tuner-server
cmake --preset mingw32 >/dev/null
cmake --build --preset mingw32 -j "$(nproc)" --target BonDriver_Zuberan bonhost tuner-server

bin=build/mingw/bin                # the emulator
driver_bin=$driver_build/bin       # the driver and the host that loads it
work=build/demo
export WINEPREFIX="$root/build/mingw/wineprefix"
scripts/wine-prefix
rm -rf "$work"
mkdir -p "$work/driver"

step "start the tuner-server emulator on 127.0.0.1 (built-in catalogue, $rate_mbit Mbit/s)"
# The emulator runs until its standard input ends: this script holds the fifo open on fd 3.
mkfifo "$work/server.stdin"
scripts/wine-run "$bin/tuner-server.exe" --port 0 --port-file "$work/port" --rate "$rate_mbit" --seconds 600 \
  <"$work/server.stdin" >"$work/server.log" 2>&1 &
server_pid=$!
exec 3>"$work/server.stdin"
stop_server() {
  [ -n "${server_pid:-}" ] || return 0
  exec 3>&-
  for _ in $(seq 50); do
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
  done
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}
trap stop_server EXIT

for _ in $(seq 150); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.2
done
[ -s "$work/port" ] || { cat "$work/server.log" >&2; fail "the emulator did not start"; }
port=$(tr -d '\r\n' <"$work/port")
cat "$work/server.log"

step "install: $work/driver/ holds the two files a host's driver folder gets"
cp "$driver_bin/BonDriver_Zuberan.dll" "$work/driver/"
sed -e 's/^SERVER_HOST=.*/SERVER_HOST=127.0.0.1/' -e "s/^SERVER_PORT=.*/SERVER_PORT=$port/" \
  dist/BonDriver_Zuberan.ini >"$work/driver/BonDriver_Zuberan.ini"
grep -E '^[A-Z0-9_]+=' "$work/driver/BonDriver_Zuberan.ini"
dll="$work/driver/BonDriver_Zuberan.dll"

step "bonhost list $dll"
scripts/wine-run "$driver_bin/bonhost.exe" list "$dll" || fail "bonhost list"

step "bonhost record $dll --space $space --channel $channel --seconds $seconds --out $work/recording.ts"
scripts/wine-run "$driver_bin/bonhost.exe" record "$dll" --space "$space" --channel "$channel" --seconds "$seconds" \
  --out "$work/recording.ts" --json-file "$work/record.json" || fail "bonhost record"

step "check the recording"
# The emulator derives each channel's transport_stream_id from its type and id, as
# tools/ts/ts_stream_generator.cpp does (MakeStreamConfig): FNV-1a 64 of "type/id", folded.
python3 - "$work/record.json" "$work/recording.ts" "$channel_type/$channel_id" <<'PY' || fail "the recording is not clean"
import json, os, sys
report_path, recording, name = sys.argv[1:]
h = 14695981039346656037
for byte in name.encode():
    h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
expected = (h ^ (h >> 16) ^ (h >> 32)) & 0xFFFF
report = json.load(open(report_path, encoding="utf-8"))
stream = report["stream"]
checks = [
    ("bonhost finished without an error", report["ok"]),
    ("%d bytes recorded, as the file holds" % stream["bytes"], stream["bytes"] > 0 and stream["bytes"] == os.path.getsize(recording)),
    ("no sync loss (%d)" % stream["syncLosses"], stream["syncLosses"] == 0),
    ("no continuity error (%d)" % stream["continuityErrors"], stream["continuityErrors"] == 0),
    ("transport_stream_id %s, expected %d for %s" % (stream["transportStreamId"], expected, name), stream["transportStreamId"] == expected),
    ("%d services in the SDT" % len(stream["services"]), len(stream["services"]) > 0),
]
for text, ok in checks:
    print("  %s  %s" % ("ok  " if ok else "FAIL", text))
sys.exit(0 if all(ok for _, ok in checks) else 1)
PY

step "stop the emulator"
stop_server
tail -n 1 "$work/server.log"

step "package: the ZIP a user unpacks"
(cd build/mingw && cpack >/dev/null) || fail "cpack"
ls -l build/mingw/package/*.zip

printf '\ndemo: all good. The recording is %s, the driver folder %s/driver.\n' "$work/recording.ts" "$work"
