#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages Quillmere needs that are not there yet.
#   scripts/install-deps.sh          what building and playing need
#   scripts/install-deps.sh --tests  that, and what the test suite needs
#   scripts/install-deps.sh --tools  that, and what the artwork and music scripts need
#   scripts/install-deps.sh --fuzz   that, and clang with libFuzzer
#   scripts/install-deps.sh --bench  that, and what the benchmarks need (bench/run.sh)
#   scripts/install-deps.sh --web    that, and what the browser build needs (scripts/build-web.sh)
# Flags add up: --tests --bench installs both sets. Quick and quiet when
# everything is installed already.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri libx11-dev
    libpng-dev libsdl2-mixer-dev libasound2-dev libenet-dev
    libboost-dev libssl-dev nlohmann-json3-dev libsqlite3-dev libpqxx-dev
)
for flag in "$@"; do
    case "$flag" in
        --tools) packages+=(python3 python3-pil fonts-dejavu-core sox libsox-fmt-mp3 lame mpg123) ;;
        --tests)
            packages+=(
                googletest libgtest-dev
                xvfb xauth xdotool x11-utils imagemagick librsvg2-bin
                python3 clang-format
                dpkg-dev file desktop-file-utils appstream lintian man-db groff-base
                libbenchmark-dev
                emscripten nodejs chromium python3-websocket
                postgresql haproxy openssl
            )
            ;;
        --fuzz) packages+=(clang libclang-rt-14-dev) ;;
        --bench) packages+=(libbenchmark-dev xvfb xauth) ;;
        --web) packages+=(emscripten nodejs nlohmann-json3-dev) ;;
        *)
            echo "install-deps.sh: unknown option '$flag' (known: --tests --tools --fuzz --bench --web)" >&2
            exit 2
            ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$package")
    fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "Run as root, or install sudo, to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
