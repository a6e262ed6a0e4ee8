#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Quillmere with its tests and runs them all:
# once as built for debugging, then again built with AddressSanitizer and
# UndefinedBehaviorSanitizer. Tests that need a window start their own X
# server, so no display is needed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh --tests

run_suite() {
    local build=$1
    shift
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug "$@" >/dev/null
    cmake --build "$build" -j"$(nproc)"
    (cd "$build" && ctest --output-on-failure -j"$(nproc)")
}

# The benchmarks are built here too, so that they keep compiling; bench/run.sh runs them.
run_suite build/test -DQUILLMERE_BENCHMARKS=ON

# Leaks inside the GL, X and audio libraries are theirs; see the file.
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
run_suite build/asan -DQUILLMERE_SANITIZE=ON -DQUILLMERE_BENCHMARKS=OFF
