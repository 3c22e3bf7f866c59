#!/usr/bin/env bash
# Builds the driver, the tuner-server emulator and the benchmarks, runs every benchmark under
# Wine and prints one table (Markdown) on standard output; progress goes to standard error.
# Arguments go to zuberan-bench: --quick (a fraction of a second per figure), --only NAME,...,
# --list. BENCH_BUILD_DIR chooses another build directory than build/mingw.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
build=${BENCH_BUILD_DIR:-build/mingw}

if [ ! -f "$build/build.ninja" ]; then
  cmake --preset mingw -B "$build" >/dev/null
fi
cmake --build "$build" --target BonDriver_Zuberan tuner-server zuberan-bench >&2

echo "zuberan-bench on $(nproc) CPUs ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))," \
     "$(wine --version 2>/dev/null | head -1)" >&2
exec scripts/wine-run "$build/bin/zuberan-bench.exe" "$@"
