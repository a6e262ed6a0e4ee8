// SPDX-License-Identifier: MIT
#include "server/secrets.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

#include <array>
#include <cstdio>
#include <stdexcept>

#include "online/protocol.h"

namespace quill::server {
namespace {

// Makes tokens, invite codes and random numbers out of bytes from OpenSSL's generator, and hashes
// tokens for storage. Whatever is random here comes through randomBytes, which throws when the
// generator fails, so a caller gets no value at all in that case.
template <std::size_t N>
std::array<unsigned char, N> randomBytes() {
    std::array<unsigned char, N> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(N)) != 1) {
        // Without a working generator no secret can be made; nothing may go on.
        throw std::runtime_error("the random generator failed");
    }
    return bytes;
}

std::string hex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: the byte 0xaf becomes "af".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

}  // namespace

std::string newSeatToken() {
    const auto bytes = randomBytes<16>();
    return hex(bytes.data(), bytes.size());
}

std::string tokenHash(const std::string& token) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    // Hashes the token's text, the hex digits themselves, and not the bytes they stand for.
    SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
    return hex(digest, sizeof digest);
}

std::string newInviteCode() {
    static_assert(online::kCodeAlphabet.size() == 32, "each byte gives one letter of 5 bits");
    const auto bytes = randomBytes<online::kCodeLength>();
    std::string code;
    // Keeps the low 5 bits; 256 is a multiple of 32, so each letter is equally likely.
    for (unsigned char b : bytes) code.push_back(online::kCodeAlphabet[b & 31]);
    return code;
}

unsigned randomBelow(unsigned bound) {
    const auto bytes = randomBytes<4>();
    const unsigned value = (unsigned{bytes[0]} << 24) | (unsigned{bytes[1]} << 16) |
                           (unsigned{bytes[2]} << 8) | unsigned{bytes[3]};
    // A bound of 0 would divide by zero. For 2 the results are even, as 2 divides the number of
    // 32-bit values.
    return value % bound;
}

}  // namespace quill::server
