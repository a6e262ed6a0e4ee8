#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every C++ file follows .clang-format: clang-format would change nothing.
# To put a file right: clang-format -i FILE.
set -uo pipefail
cd "${1:?usage: format_test.sh SOURCE_DIR}"

mapfile -t files < <(find app bench cli engine game input net online players render server \
    sound tests tools web \( -name '*.cpp' -o -name '*.h' \) -type f | sort)
if [ "${#files[@]}" -eq 0 ]; then
    echo "no C++ files found under $PWD"
    exit 2
fi
clang-format --dry-run --Werror "${files[@]}"
