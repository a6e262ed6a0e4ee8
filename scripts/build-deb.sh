#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package of Quillmere as Debian builds its own packages:
# the release build, compiled and linked with the flags dpkg-buildflags gives,
# with all its hardening (fortified functions, bind-now and the rest).
#   scripts/build-deb.sh [BUILD-DIR] [CMAKE-OPTION]...
# BUILD-DIR is build/deb unless given; the options go to cmake, for instance
# -DQUILLMERE_MAINTAINER="Name <address>". Prints the package's path.
# Needs what scripts/install-deps.sh --tests installs (dpkg-dev among it).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/deb}
shift || true

export DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS:-hardening=+all}
# CMake has no place for preprocessor flags of their own: they join the compiler's.
cxxflags="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLMERE_TESTS=OFF \
      -DQUILLMERE_BENCHMARKS=OFF "-DCMAKE_CXX_FLAGS=$cxxflags" \
      "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
rm -f "$build"/quillmere_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/quillmere_*.deb
