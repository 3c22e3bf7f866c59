#!/usr/bin/env bash
# Compiles the host interface for one ABI and checks the operation slots against the table hosts
# call through. Usage: check_vtable_layout.sh CLANGXX TARGET PROJECT_ROOT [EXPECTED_SLOTS]
set -euo pipefail
clangxx=$1 target=$2 root=$3 expected_file=${4:-expected_slots.txt}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
dump=$("$clangxx" --target="$target" -std=c++17 -S -emit-llvm -o /dev/null -Xclang -fdump-vtable-layouts \
  -I "$root" "$here/layout_probe.cpp" 2>&1)
# The "indices" block lists each virtual function of the probe with its slot number.
actual=$(printf '%s\n' "$dump" | awk '/[Tt]able indices for .LayoutProbe./ {on=1; next} on && /^ *[0-9]+ \|/ {print; next} {on=0}' \
  | sed -E 's/^ *([0-9]+) \| [A-Za-z]+ LayoutProbe::/\1 /; s/^ *([0-9]+) \| LayoutProbe::/\1 /' | grep -v '~' )
expected=$(awk '{print NR-1 " " $0}' "$here/$expected_file")
if [ "$actual" != "$expected" ]; then
  echo "slot layout for $target differs from the host's table:"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$actual") || true
  exit 1
fi
echo "slot layout for $target: $(printf '%s\n' "$actual" | wc -l) slots as hosts expect"
