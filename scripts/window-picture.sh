#!/usr/bin/env bash
# Makes a picture of the window under a virtual X server, with the two sample logs opened, or
# while it listens to a TNC on loopback that hands out a generated pass:
#   scripts/window-picture.sh [--listening] [PICTURE.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_BUILD_DIR:-$root/build}"
mode=()
if [ "${1:-}" = "--listening" ]; then
  mode=(--listening)
  shift
fi
picture="$(realpath -m "${1:-$build/window.png}")"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel2-window-shot orvel2-genlog
if [ ${#mode[@]} -eq 0 ]; then
  logs=("$root/samples/pass-1.kss" "$root/samples/pass-2.kss")
else
  "$build/tools/orvel2-genlog" --seed 2014 --per-pass 60 --binary-times -o "$build/window-sample.kss"
  logs=("$build/window-sample.kss")
fi
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/tools/orvel2-window-shot" "${mode[@]}" "$picture" "${logs[@]}"
