#!/usr/bin/env bash
# Makes the Debian package: installs what is missing, builds the two programs in a release
# build of their own and packs them. Prints only the package's path on standard output (the
# rest goes to standard error); install it with
#   sudo apt install ./build-package/orvel2_*.deb
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_BUILD_DIR:-$root/build-package}"

{
  "$root/scripts/install-deps.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVEL2_TESTS=OFF -DORVEL2_BENCH=OFF \
    -DORVEL2_SANITIZE=OFF
  cmake --build "$build" --target orvel2 orvel2-decode -j "$(nproc)"
  # An older version's package would be taken for this one.
  rm -f "$build"/orvel2_*.deb
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
} >&2
ls "$build"/orvel2_*.deb
