#!/usr/bin/env bash
# Installs what is missing, builds Quillmere with its tests and runs them all.
# Tests that need a window start their own X server, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests
cmake -S . -B build/test -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build/test -j"$(nproc)"
cd build/test
ctest --output-on-failure -j"$(nproc)"
