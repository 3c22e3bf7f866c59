#!/usr/bin/env bash
# The whole system in one command, on a fresh Debian machine (run as root): sets up, builds the
# Windows targets, starts the tuner-server emulator on loopback with its built-in catalogue,
# installs a copy of the driver beside its settings file the way a user does, runs
# `bonhost list` and then `bonhost record` of one channel for ten seconds into a file, prints
# the summary, checks that the recording is clean, then shows a sleeping server: the emulator
# stops, a test listener on 127.0.0.1 port 9 stands for its network card and starts it again when
# the magic packet comes, and a recording made meanwhile takes the saved channel list, wakes the
# server and streams. Stops the emulator and builds the ZIP. Exits non-zero on any failure.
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

# The emulator runs until its standard input ends: this script holds the fifo open on fd 3.
mkfifo "$work/server.stdin"
server_pid=
start_server() {  # $1: the port, 0 for any free one
  rm -f "$work/port"
  scripts/wine-run "$bin/tuner-server.exe" --port "$1" --port-file "$work/port" --rate "$rate_mbit" --seconds 600 \
    <"$work/server.stdin" >>"$work/server.log" 2>&1 &
  server_pid=$!
  exec 3>"$work/server.stdin"
  for _ in $(seq 150); do
    [ -s "$work/port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -s "$work/port" ] || { cat "$work/server.log" >&2; fail "the emulator did not start"; }
}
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

step "start the tuner-server emulator on 127.0.0.1 (built-in catalogue, $rate_mbit Mbit/s)"
start_server 0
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

step "the saved channel list: $work/driver/BonDriver_Zuberan.channels.json"
saved="$work/driver/BonDriver_Zuberan.channels.json"
[ -s "$saved" ] || fail "the driver saved no channel list"
head -c 400 "$saved"
printf '...\n'

step "the server goes to sleep: the emulator stops"
stop_server
tail -n 1 "$work/server.log"

step "Wake-on-LAN on: MAGICPACKET_ENABLE=1, MAGICPACKET_TARGETMAC=00:1A:2B:C3:D4:FF, MAGICPACKET_TARGETIP=127.0.0.1"
sed -i -e 's/^MAGICPACKET_ENABLE=.*/MAGICPACKET_ENABLE=1/' -e 's/^MAGICPACKET_TARGETMAC=.*/MAGICPACKET_TARGETMAC=00:1A:2B:C3:D4:FF/' \
  -e 's/^MAGICPACKET_TARGETIP=.*/MAGICPACKET_TARGETIP=127.0.0.1/' "$work/driver/BonDriver_Zuberan.ini"
grep -E '^MAGICPACKET_' "$work/driver/BonDriver_Zuberan.ini"

step "record while the server sleeps: a listener on 127.0.0.1 port 9 starts the emulator again when a magic packet comes"
# The listener stands for the sleeping computer's network card: it logs each magic packet
# (checked byte for byte), and the first one "wakes" the server.
python3 - "$work/wake.log" <<'PY' &
import socket, sys, time
mac = bytes.fromhex("001A2BC3D4FF")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 9))
s.settimeout(60)
with open(sys.argv[1], "w") as log:
    for _ in range(2):
        try:
            data, peer = s.recvfrom(512)
        except socket.timeout:
            break
        ok = len(data) == 102 and data[:6] == b"\xff" * 6 and data[6:] == mac * 16
        log.write("%s %s of %d bytes from %s\n" % (time.strftime("%H:%M:%S"), "magic packet" if ok else "NOT a magic packet", len(data), peer[0]))
        log.flush()
PY
listener_pid=$!
sleep 0.5
scripts/wine-run "$driver_bin/bonhost.exe" record "$dll" --space "$space" --channel "$channel" --seconds 5 -v \
  --json-file "$work/woken.json" >"$work/woken.out" 2>"$work/woken.err" &
bonhost_pid=$!
for _ in $(seq 300); do
  [ -s "$work/wake.log" ] && break
  sleep 0.1
done
[ -s "$work/wake.log" ] || fail "no magic packet came"
start_server "$port"
printf '(the server is up again on port %s)\n' "$port"
wait "$bonhost_pid" || { cat "$work/woken.err" >&2; fail "bonhost record while the server slept"; }
wait "$listener_pid" 2>/dev/null || true
cat "$work/wake.log"
grep -E 'saved list|magic packet|OpenTuner\(\) dwErrorStep|answers again' "$work/woken.err" || true
cat "$work/woken.out"

step "check the road: saved list, magic packets, stream"
python3 - "$work/woken.err" "$work/wake.log" "$work/woken.json" <<'PY' || fail "the sleeping-server road did not go as it should"
import json, sys
messages, wakes, report = open(sys.argv[1], encoding="utf-8").read(), open(sys.argv[2]).read().splitlines(), json.load(open(sys.argv[3], encoding="utf-8"))
checks = [
    ("the creation took the saved list", "the saved list of" in messages and "is used" in messages),
    ("the creation sent a magic packet", "magic packet sent to wake it" in messages),
    ("%d magic packets seen, all well formed" % len(wakes), len(wakes) >= 1 and all("NOT" not in w for w in wakes)),
    ("the list was fetched again once the server answered", "answers again" in messages),
    ("%d bytes streamed, no continuity error" % report["stream"]["bytes"], report["ok"] and report["stream"]["bytes"] > 0 and report["stream"]["continuityErrors"] == 0),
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
