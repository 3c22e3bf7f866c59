#!/usr/bin/env bash
# Builds the Linux release archive in one go: the linux preset (g++, optimised) in build/linux,
# then CPack. Prints the archive's path: build/linux/package/BonDriver_Zuberan-<version>-linux-x86_64.tar.gz
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
cmake --preset linux >/dev/null
cmake --build --preset linux --target BonDriver_Zuberan bonhost tuner-server >&2
(cd build/linux && cpack --config CPackConfig.cmake >&2)
ls "$root"/build/linux/package/BonDriver_Zuberan-*-linux-x86_64.tar.gz
