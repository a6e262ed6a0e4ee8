#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fuzzes the game's readers of outside input with libFuzzer (clang,
# AddressSanitizer and UndefinedBehaviorSanitizer) for a bounded time each:
#   png       the PNG decoder, from the hostile fixtures and the game's images
#   protocol  the engine text protocol, from a scripted session
#   record    the game record reader, from a recorded game
#   net       the network message decoder, from one message of each kind
#   page      the browser page's options and its engine worker's messages
#   online    the online play message decoders, from one message of each kind
#   seat      the seat file reader of online play, from two stored seats
#   address   the server's X-Forwarded-For reader, per-address limit key and Origin check
#   frames    the server's count of WebSocket frames, from a few frame streams
#   bus       the server nodes' bus event decoder, from one event of each kind
#   web       the node's answer to a plain HTTP request for its page, from a few requests
#   tests/fuzz/run.sh [SECONDS] [TARGET...]     default 600 seconds, every target
# Findings (crashing inputs) are written to build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && targets=(png protocol record net page online seat address frames bus web)
scripts/install-deps.sh --fuzz

out=build/fuzz
mkdir -p "$out/findings"
rules_sources=(game/*.cpp input/*.cpp)
engine_sources=(engine/*.cpp)

for target in "${targets[@]}"; do
    corpus="$out/corpus/$target"
    mkdir -p "$corpus"
    case "$target" in
        png)
            sources=(render/png_file.cpp render/png_image.cpp)
            libraries=(-lpng)
            max_len=65536
            cp -n tests/fixtures/hostile/*.png images/*.png "$corpus/" 2>/dev/null || true
            ;;
        protocol)
            sources=("${rules_sources[@]}" "${engine_sources[@]}")
            libraries=()
            max_len=8192
            ;;
        record)
            sources=("${rules_sources[@]}")
            libraries=()
            max_len=8192
            ;;
        net)
            sources=(net/message.cpp "${rules_sources[@]}")
            libraries=()
            max_len=64
            ;;
        page)
            sources=(cli/command_line.cpp app/options.cpp app/browser_options.cpp online/address.cpp
                     web/engine_request.cpp "${rules_sources[@]}" "${engine_sources[@]}")
            libraries=(-DQUILLMERE_VERSION='"fuzz"')
            max_len=256
            ;;
        online)
            sources=(online/protocol.cpp online/address.cpp online/clock.cpp "${rules_sources[@]}")
            libraries=()
            max_len=1024
            ;;
        seat)
            sources=(online/seat_file.cpp online/protocol.cpp online/address.cpp online/clock.cpp "${rules_sources[@]}")
            libraries=(-lcrypto)
            max_len=2048
            ;;
        address)
            sources=(server/client_address.cpp server/origin.cpp)
            libraries=()
            max_len=512
            ;;
        frames)
            sources=(server/frame_count.cpp)
            libraries=()
            max_len=4096
            ;;
        bus)
            sources=(server/bus_event.cpp online/protocol.cpp online/address.cpp online/clock.cpp "${rules_sources[@]}")
            libraries=()
            max_len=2048
            ;;
        web)
            sources=(server/web_files.cpp)
            libraries=(-lcrypto -lz)
            max_len=1024
            ;;
        *)
            echo "unknown fuzz target '$target' (png, protocol, record, net, page, online, seat, address, frames, bus, web)" >&2
            exit 2
            ;;
    esac
    [[ -d tests/fuzz/seeds/$target ]] && cp -n tests/fuzz/seeds/"$target"/* "$corpus/"
    clang++ -std=c++17 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
        -I. "tests/fuzz/${target}_fuzzer.cpp" "${sources[@]}" "${libraries[@]}" -lpthread \
        -o "$out/${target}_fuzzer"
    "$out/${target}_fuzzer" "$corpus" -max_total_time="$seconds" -rss_limit_mb=1024 \
        -max_len="$max_len" -artifact_prefix="$out/findings/${target}-" -print_final_stats=1
done
