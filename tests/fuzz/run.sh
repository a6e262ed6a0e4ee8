#!/usr/bin/env bash
# Fuzzes one of the game's decoders of outside input with libFuzzer (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer) for a bounded time.
#   tests/fuzz/run.sh [SECONDS] [png|net]     default 600 seconds, png
# png: the PNG decoder, from the hostile fixtures and the game's own images.
# net: the network message decoder, from one message of each kind.
# Findings (crashing inputs) are written to build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
target=${2:-png}
scripts/install-deps.sh --fuzz

out=build/fuzz
flags=(-std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I.)
mkdir -p "$out/findings"
case "$target" in
    png)
        clang++ "${flags[@]}" tests/fuzz/png_fuzzer.cpp render/png_image.cpp -lpng -o "$out/png_fuzzer"
        corpus=$out/corpus
        mkdir -p "$corpus"
        cp -n tests/fixtures/hostile/*.png images/*.png "$corpus/" 2>/dev/null || true
        max_len=65536
        ;;
    net)
        clang++ "${flags[@]}" tests/fuzz/net_message_fuzzer.cpp net/message.cpp game/notation.cpp \
            game/board.cpp game/pull_rule.cpp -o "$out/net_fuzzer"
        corpus=$out/net_corpus
        mkdir -p "$corpus"
        printf 'HQUILLMERE\000\001w' >"$corpus/hello"
        printf 'Me2-c4' >"$corpus/move"
        printf 'D1e5\001\000\000\200' >"$corpus/drag"
        printf 'D0--\000\000\000\000' >"$corpus/release"
        max_len=64
        ;;
    *)
        echo "run.sh: no fuzz target '$target' (png or net)" >&2
        exit 2
        ;;
esac

"$out/${target}_fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=1024 -max_len="$max_len" \
    -artifact_prefix="$out/findings/" -print_final_stats=1
