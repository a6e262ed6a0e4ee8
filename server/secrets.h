// SPDX-License-Identifier: MIT
#pragma once
// The server's secrets: seat tokens, their hashes and invite codes, all drawn
// from OpenSSL's random generator. The store keeps only a token's hash.

#include <string>

namespace quill::server {

// 128 random bits as 32 lower-case hex digits.
std::string newSeatToken();
// The SHA-256 of a token, in hex: what the store keeps and compares.
std::string tokenHash(const std::string& token);
// Ten characters from the invite alphabet: 50 random bits.
std::string newInviteCode();
// A random number below `bound` (bound > 0), for choosing sides.
unsigned randomBelow(unsigned bound);

}  // namespace quill::server
