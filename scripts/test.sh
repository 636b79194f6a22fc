#!/usr/bin/env bash
# The test command: installs what is missing, builds, runs every test through CTest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "${ESP_BUILD_DIR:-$root/build}"
ctest --output-on-failure --parallel "${ESP_JOBS:-$(nproc)}" --timeout 1500
