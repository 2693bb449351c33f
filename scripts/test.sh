#!/usr/bin/env bash
# Installs what is needed, builds everything and runs the tests (normal build).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev
cmake --build --preset dev -j "$(nproc)"
ctest --preset dev
