#!/usr/bin/env bash
# Sets up, builds every build and runs every test: native unit tests with sanitizers, a few
# seconds of each fuzzer (build/fuzz), the Linux build as released (build/linux: the host and
# tools' tests against the shared library, the benchmarks' smoke run), the same tests with the
# whole library under AddressSanitizer and UndefinedBehaviorSanitizer (build/linux-asan) and
# ThreadSanitizer (build/linux-tsan), then the Windows tests under Wine, 64-bit and 32-bit.
# Exits non-zero when anything fails.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=$(nproc)

bash scripts/setup.sh

cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
cmake --preset native -B build/fuzz -DZUBERAN_FUZZ=ON >/dev/null
cmake --build build/fuzz --target fuzz_targets -j "$jobs"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
cmake --preset linux-asan >/dev/null
cmake --build --preset linux-asan -j "$jobs"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs"
cmake --preset mingw32 >/dev/null
cmake --build --preset mingw32 -j "$jobs"
cmake --preset mingw >/dev/null
cmake --build --preset mingw -j "$jobs"

export WINEPREFIX="$root/build/mingw/wineprefix"
scripts/wine-prefix

status=0
ctest --preset native -j "$jobs" || status=1
ctest --test-dir build/fuzz -L fuzz -j "$jobs" --output-on-failure || status=1
ctest --preset linux -j "$jobs" || status=1
ctest --preset linux-asan -j "$jobs" || status=1
# ThreadSanitizer maps its shadow at fixed addresses; on kernels that randomise mappings with more
# bits than it expects it stops at start-up, so its tests run without randomised addresses.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
"${no_aslr[@]}" ctest --preset linux-tsan -j "$jobs" || status=1
# The 32-bit tests run beside the 64-bit ones (both mostly wait on Wine); their output follows.
x86_log=$(mktemp)
ctest --preset mingw32 -j "$jobs" --timeout 600 >"$x86_log" 2>&1 &
x86_pid=$!
ctest --preset mingw -j "$jobs" --timeout 600 || status=1
wait "$x86_pid" || status=1
echo "== the 32-bit build's tests"
cat "$x86_log"
rm -f "$x86_log"
wineserver -k 2>/dev/null || true
exit $status
