#!/usr/bin/env bash
# Builds and starts the program. The main window is not built yet.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
echo "The main window is not built yet: the disk layer and its tests are what exists so far."
