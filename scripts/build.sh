#!/usr/bin/env bash
# Configures and builds everything into build/ (tools in build/bin, plug-ins in build/plugins).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ESP_BUILD_DIR:-$root/build}"
jobs="${ESP_JOBS:-$(nproc)}"
generator=()
if command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "$@"
fi
cmake --build "$build" --parallel "$jobs"
