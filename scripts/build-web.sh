#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quillmere for the browser into build/web/ (or the folder given):
# index.html with the game's canvas, and the .js, .wasm and .data files beside
# it. quillmere-server serves the folder on its game port:
#   quillmere-server --web=build/web
# and open http://localhost:27316/ (options in the query string:
# ?computer=black&level=hard, ?no-music); any static file server will do too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --web
out=$(realpath -m "${1:-build/web}")
# Debian's emscripten looks for its node modules where Debian puts them.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
# Its library cache is prebuilt; nothing is fetched.
emcmake cmake -S . -B build/web-build -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF \
    -DQUILLMERE_WEB_DIR="$out" >/dev/null
cmake --build build/web-build -j"${JOBS:-$(nproc)}"
echo "The browser version is in $out: quillmere-server serves it on its port (--web=$out, or cmake --install --component server), or any static file server (python3 -m http.server -d $out)"
