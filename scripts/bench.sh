#!/usr/bin/env bash
# Builds the driver, the tuner-server emulator and the benchmarks, runs every benchmark and prints
# one table (Markdown) on standard output; progress goes to standard error. By default the DLL
# under Wine (build/mingw); with --linux first, the shared library natively (build/linux, the
# build that is released). Further arguments go to zuberan-bench: --quick (a fraction of a second
# per figure), --only NAME,..., --list. BENCH_BUILD_DIR chooses another build directory.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
preset=mingw
if [ "${1:-}" = --linux ]; then
  preset=linux
  shift
fi
build=${BENCH_BUILD_DIR:-build/$preset}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset "$preset" -B "$build" >/dev/null
fi
cmake --build "$build" --target BonDriver_Zuberan tuner-server zuberan-bench >&2

cpu="$(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
if [ "$preset" = linux ]; then
  echo "zuberan-bench on $cpu, Linux $(uname -r)" >&2
  exec "$build/bin/zuberan-bench" "$@"
fi
echo "zuberan-bench on $cpu, $(wine --version 2>/dev/null | head -1)" >&2
exec scripts/wine-run "$build/bin/zuberan-bench.exe" "$@"
