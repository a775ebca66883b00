#pragma once
// SHA-256 over bytes that arrive in pieces, and HMAC-SHA-256, through OpenSSL.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace base::sha256 {

struct State;

struct Hasher {
    Hasher();
    ~Hasher();
    Hasher(Hasher&&) noexcept;
    Hasher& operator=(Hasher&&) noexcept;
    std::unique_ptr<State> state;
};

void update(Hasher& hasher, std::string_view bytes);
// 64 lower-case hexadecimal digits; the hasher is spent afterwards.
std::string hex_digest(Hasher& hasher);

// The digest of the whole text.
std::string hex(std::string_view bytes);

// HMAC-SHA-256 of the message keyed by `key`, as 64 lower-case hexadecimal digits; empty when
// the library fails, so a caller comparing proofs must never take an empty one as a match.
std::string hmac_hex(std::string_view key, std::string_view message);

// The digest of a file, read in pieces so memory stays flat whatever its size.
Result<std::string> file(const std::filesystem::path& path);

}  // namespace base::sha256
