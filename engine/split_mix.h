// SPDX-License-Identifier: MIT
#pragma once
// SplitMix64: a tiny generator whose every output is a well-scrambled 64-bit
// number, used where the engine needs randomness that is the same in every run.

#include <cstdint>

namespace quill::engine {

// The generator's finishing step on its own: nearby inputs give unrelated outputs.
constexpr std::uint64_t splitMix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// The next number of the sequence that `state` is in.
constexpr std::uint64_t splitMixNext(std::uint64_t& state) {
    state += 0x9e3779b97f4a7c15ull;
    return splitMix(state);
}

}  // namespace quill::engine
