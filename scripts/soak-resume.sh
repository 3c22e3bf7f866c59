#!/usr/bin/env bash
# The resume soak: builds the driver and zuberan-resume-soak, then streams through the driver for
# ten minutes (or as asked) at 40 Mbit/s from the in-process emulator, which closes the stream
# every 30 s, holds it silent once with the connection open, and restarts once, refusing
# connections for 10 s. Prints progress every ten seconds and the figures at the end: connections,
# seams and outage, bytes sent and delivered, CPU while silent and while lost, handles. Exits
# non-zero when a cut made no seam, a connection's whole packets did not all arrive once and in
# order up to its seam, WaitTsStream said 128, the process was busy while nothing came, or
# handles grew. Not part of the test command.
#
#   scripts/soak-resume.sh [--seconds 600] [--rate 40000000] [--cut-every 30] [--silent-at 200]
#                          [--silent-for 8] [--restart-at 400] [--down 10]
#
# SOAK_BUILD_DIR chooses another build directory than build/mingw.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${SOAK_BUILD_DIR:-build/mingw}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset mingw -B "$build" >/dev/null
fi
cmake --build "$build" --target BonDriver_Zuberan zuberan-resume-soak >&2

echo "zuberan-resume-soak on $(nproc) CPUs, $(wine --version 2>/dev/null | head -1)" >&2
exec scripts/wine-run --isolated "$build/bin/zuberan-resume-soak.exe" "$@"
