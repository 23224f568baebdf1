#!/usr/bin/env bash
# Installs what is missing, builds the decoder and decodes the sample log.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target orvel2-decode orvel2-genlog
"$build/tools/orvel2-genlog" --seed 2014 --passes 2 -o "$build/sample.kss"
"$build/src/orvel2-decode" --format report --record 1 "$build/sample.kss"
