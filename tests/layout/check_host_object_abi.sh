#!/usr/bin/env bash
# The host-facing object's 17 slots must use the calling convention MSVC's hosts call with; the
# decorated names say which: "@@UAE" is a public virtual __thiscall member (32-bit), "@@UEAA" the
# one x64 convention. Usage: check_host_object_abi.sh NM OBJECT x86|x64
set -euo pipefail
nm=$1 object=$2 arch=$3
case $arch in
  x86) convention='@@UAE' ;;
  x64) convention='@@UEAA' ;;
  *) echo "unknown architecture $arch"; exit 2 ;;
esac
slots=$("$nm" "$object" | awk '$2 == "T" && $3 ~ /@HostFacingTuner@@U/ {print $3}')
count=$(printf '%s\n' "$slots" | grep -c -- "$convention" || true)
others=$(printf '%s\n' "$slots" | grep -v -- "$convention" || true)
if [ "$count" != 17 ] || [ -n "$others" ]; then
  echo "host-facing slots with $convention: $count of 17; others: $others"
  exit 1
fi
echo "host-facing object, $arch: 17 slots with $convention"
