#!/usr/bin/env bash
# The soak: builds the driver and zuberan-soak, then streams through the driver for ten minutes
# (or as asked) at 40 Mbit/s from the in-process emulator, the host pausing now and then for up to
# two seconds. Prints progress every ten seconds and the figures at the end: bytes sent and
# delivered, blocks, pauses, handles, private bytes, CPU. Exits non-zero when a byte was lost,
# repeated or changed, or when handles or private bytes grew. Not part of the test command (a
# 20-second run of the same is: host_stream_soak).
#
#   scripts/soak.sh [--seconds 600] [--rate 40000000] [--write-size 1316] [--max-pause-ms 2000] [--seed 1]
#
# SOAK_BUILD_DIR chooses another build directory than build/mingw.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${SOAK_BUILD_DIR:-build/mingw}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset mingw -B "$build" >/dev/null
fi
cmake --build "$build" --target BonDriver_Zuberan zuberan-soak >&2

echo "zuberan-soak on $(nproc) CPUs, $(wine --version 2>/dev/null | head -1)" >&2
exec scripts/wine-run --isolated "$build/bin/zuberan-soak.exe" "$@"
