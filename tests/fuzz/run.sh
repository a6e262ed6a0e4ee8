#!/usr/bin/env bash
# Fuzzes the game's PNG decoder with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) for a bounded time, starting from the hostile
# fixtures and the game's own images.
#   tests/fuzz/run.sh [SECONDS]     default 600
# Findings (crashing inputs) are written to build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
scripts/install-deps.sh --fuzz

out=build/fuzz
mkdir -p "$out/corpus" "$out/findings"
clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I. tests/fuzz/png_fuzzer.cpp render/png_image.cpp -lpng -o "$out/png_fuzzer"
cp -n tests/fixtures/hostile/*.png images/*.png "$out/corpus/" 2>/dev/null || true

"$out/png_fuzzer" "$out/corpus" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len=65536 \
    -artifact_prefix="$out/findings/" -print_final_stats=1
