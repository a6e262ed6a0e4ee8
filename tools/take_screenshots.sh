#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the game and takes the README's screenshots into docs/, in a private X server.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF -DQUILLMERE_BENCHMARKS=OFF >/dev/null
cmake --build build/release -j"$(nproc)"
tests/with_xvfb.sh python3 tools/screenshots.py build/release/quillmere
