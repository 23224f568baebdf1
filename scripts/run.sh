#!/usr/bin/env bash
# Installs what is missing, builds the program and starts its window. Open the sample logs in
# samples/ with File > Open. Without a display, it makes a picture of the window with the
# samples opened instead, and decodes them with the headless tool.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ORVEL2_BUILD_DIR:-$root/build}"

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target orvel2 orvel2-decode orvel2-window-shot

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Starting the window; open $root/samples/pass-1.kss and pass-2.kss with File > Open."
  exec "$build/src/orvel2"
fi

echo "No display: picturing the window with the sample logs opened, on a virtual X server."
xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
  "$build/tools/orvel2-window-shot" "$build/window.png" "$root/samples/pass-1.kss" "$root/samples/pass-2.kss"
echo "Record 1 of the samples, as the headless tool reports it:"
"$build/src/orvel2-decode" --format report --record 1 "$root/samples/pass-1.kss" "$root/samples/pass-2.kss"
