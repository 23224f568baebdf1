#!/usr/bin/env bash
# Writes the sample logs in samples/ with the project's own generator: two realistic passes of
# the satellite with timestamp frames and other stations' frames.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_BUILD_DIR:-$root/build}"
cmake --build "$build" --target orvel2-genlog >/dev/null
"$build/tools/orvel2-genlog" --seed 2014 --passes 1 --per-pass 60 -o "$root/samples/pass-1.kss"
"$build/tools/orvel2-genlog" --seed 2015 --passes 1 --per-pass 45 -o "$root/samples/pass-2.kss"
