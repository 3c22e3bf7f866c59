#!/usr/bin/env bash
# Long fuzzing runs: builds the libFuzzer targets (native clang, ASan + UBSan) in build/fuzz and
# runs every target at once for the given seconds (default 600), each on its own core. The corpus
# grows in build/fuzz/fuzz-work/corpus/<target> from run to run; crashes land in
# build/fuzz/fuzz-work/artifacts. Prints each target's runs, coverage and corpus size, and exits
# non-zero when a target failed.
#
#   scripts/fuzz.sh [seconds] [target ...]     e.g. scripts/fuzz.sh 3600 head_parser catalogue
#
# Reproduce a crash with: build/fuzz/bin/fuzz_<target> build/fuzz/fuzz-work/artifacts/<file>
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-600}
shift || true
build=${ZUBERAN_FUZZ_BUILD:-$root/build/fuzz}

cmake --preset native -B "$build" -DZUBERAN_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

work=$build/fuzz-work
logs=$work/logs
mkdir -p "$logs" "$work/artifacts"
pids=()
for name in "${targets[@]}"; do
  mkdir -p "$work/corpus/$name"
  options=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
           -artifact_prefix="$work/artifacts/$name-")
  [ -f "tests/fuzz/dictionaries/$name.dict" ] && options+=(-dict="tests/fuzz/dictionaries/$name.dict")
  "$build/bin/fuzz_$name" "${options[@]}" "$work/corpus/$name" "tests/fuzz/corpus/$name" \
    >"$logs/$name.log" 2>&1 &
  pids+=($!)
done

status=0
printf '%-18s %8s %12s %10s %8s %8s\n' target result runs exec/s cov corpus
for i in "${!targets[@]}"; do
  name=${targets[$i]}
  result=ok
  wait "${pids[$i]}" || { result=FAILED; status=1; }
  log=$logs/$name.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  printf '%-18s %8s %12s %10s %8s %8s\n' "$name" "$result" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${corpus:-?}"
  [ "$result" = ok ] || grep -m1 -A3 -E 'ERROR|check failed|SUMMARY' "$log" | sed 's/^/    /' || true
done
exit $status
