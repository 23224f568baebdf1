#!/usr/bin/env bash
# Makes a picture of the window under a virtual X server, with a sample log opened:
#   scripts/window-picture.sh [PICTURE.png]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_BUILD_DIR:-$root/build}"
picture="$(realpath -m "${1:-$build/window.png}")"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel2-window-shot orvel2-genlog
"$build/tools/orvel2-genlog" --seed 2014 --passes 2 -o "$build/window-sample.kss"
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/tools/orvel2-window-shot" "$picture" "$build/window-sample.kss"
