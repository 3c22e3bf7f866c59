#!/usr/bin/env bash
# The product must run from two copied files: it may import system DLLs only, and export its two
# entry points, CreateBonDriver and CreateBonStruct, undecorated. Usage: check_dll_tables.sh OBJDUMP DLL
set -euo pipefail
objdump=$1 dll=$2
tables=$("$objdump" -p "$dll")
imports=$(printf '%s\n' "$tables" | awk '/DLL Name:/ {print tolower($3)}' | sort -u)
allowed='^(kernel32|user32|ws2_32|msvcrt|advapi32)\.dll$'
bad=$(printf '%s\n' "$imports" | grep -Ev "$allowed" || true)
exports=$(printf '%s\n' "$tables" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /\[ *[0-9]+\]/ {print $NF; next} {on=0}')
status=0
if [ -n "$bad" ]; then echo "imports other than system DLLs: $bad"; status=1; fi
if [ "$(echo $exports)" != "CreateBonDriver CreateBonStruct" ]; then
  echo "exports: '$(echo $exports)' (expected CreateBonDriver and CreateBonStruct)"; status=1
fi
echo "imports: $(echo $imports)"
echo "exports: $(echo $exports)"
exit $status
