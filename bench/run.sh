#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is missing, builds Quillmere and its benchmarks (Release, in
# build/bench) and runs them all, printing the figures docs/PERFORMANCE.md
# quotes: the rules, the texture check, the frame pass, start-up, network play
# and the online server. The
# window benchmarks bring their own X server, so no display is needed.
#   bench/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --tests --bench  # the default build has the tests in it
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_BENCHMARKS=ON >/dev/null
cmake --build build/bench -j"$(nproc)" \
    --target quillmere rules_bench frame_bench startup_bench mipmap_check bare_window first_frame_probe \
    net_probe online_load online_stall online_flags online_flag_race online_watch quillmere-server

echo "== Machine"
lscpu | sed -n 's/^Model name:[[:space:]]*/CPU: /p'
echo "Cores: $(nproc)"
echo
echo "== Rules"
build/bench/bench/rules_bench
echo
echo "== Textures: the loader's mipmaps against GLU's"
tests/with_xvfb.sh build/bench/bench/mipmap_check | tail -n 1
echo
echo "== Frame pass"
tests/with_xvfb.sh build/bench/bench/frame_bench
echo
echo "== Start-up"
tests/with_xvfb.sh build/bench/bench/startup_bench
echo
echo "== Network play over the loopback"
python3 bench/network_bench.py --binary build/bench/quillmere --probe build/bench/bench/net_probe \
    --server build/bench/server/quillmere-server
echo
echo "== Online server: simulated players on two nodes sharing one PostgreSQL"
build/bench/bench/online_load --server=build/bench/server/quillmere-server
echo
echo "== Online server: one game's row locked from outside, the others moving"
build/bench/bench/online_stall --server=build/bench/server/quillmere-server
echo
echo "== Online server: timed games losing on time on two nodes"
build/bench/bench/online_flags --server=build/bench/server/quillmere-server
echo
echo "== Online server: a move just in time against the flag, 1,000 times"
build/bench/bench/online_flag_race
echo
echo "== Online server: one game watched by 1,000 on two nodes"
build/bench/bench/online_watch --server=build/bench/server/quillmere-server
echo
echo "== Online server: the page over a slow line (1.5 Mbit/s, 100 ms)"
python3 bench/page_download.py --server build/bench/server/quillmere-server
