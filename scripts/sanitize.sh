#!/usr/bin/env bash
# The ASan/UBSan build (clang-14): the whole test suite, then every fuzz target over its corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
ctest --preset asan
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for f in build/asan/fuzz/*_fuzz; do
  [ -x "$f" ] || continue
  name=$(basename "$f" _fuzz)
  corpus=fuzz/corpus/$name
  [ -d "$corpus" ] || continue
  echo "== fuzz corpus replay: $name ($(ls "$corpus" | wc -l) inputs)"
  "$f" -runs=0 "$corpus" 2>&1 | tail -n 3 || status=1
done
exit $status
