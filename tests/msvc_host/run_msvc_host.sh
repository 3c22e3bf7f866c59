#!/usr/bin/env bash
# ctest msvc_abi_host: starts the tuner-server emulator on a free loopback port, installs the DLL
# in a fresh folder with an INI that names it, and runs the MSVC-ABI host against it.
#   run_msvc_host.sh WINE_RUN HOST_EXE DRIVER_DLL TUNER_SERVER_EXE
set -euo pipefail
wine_run=$1 host=$2 dll=$3 server=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/msvc-host.XXXXXX")
server_pid=

# The emulator runs until its standard input ends: this script holds the fifo open on fd 3.
stop_server() {
  if [ -n "$server_pid" ]; then
    exec 3>&-
    for _ in $(seq 100); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_server EXIT

mkfifo "$work/server.stdin"
"$wine_run" --isolated "$server" --port 0 --port-file "$work/port" --seconds 300 \
  <"$work/server.stdin" >"$work/server.log" 2>&1 &
server_pid=$!
exec 3>"$work/server.stdin"
for _ in $(seq 600); do
  [ -s "$work/port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
[ -s "$work/port" ] || { cat "$work/server.log"; echo "the emulator did not start"; exit 1; }
port=$(tr -d '\r\n ' <"$work/port")

mkdir "$work/driver"
cp "$dll" "$work/driver/BonDriver_Zuberan.dll"
printf '[GLOBAL]\r\nSERVER_HOST=127.0.0.1\r\nSERVER_PORT=%s\r\n' "$port" >"$work/driver/BonDriver_Zuberan.ini"
# Wine shows the Unix folder as a path on its Z: drive.
"$wine_run" --isolated "$host" "Z:${work//\//\\}\\driver\\BonDriver_Zuberan.dll"
