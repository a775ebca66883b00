#pragma once
// SHA-256 over bytes that arrive in pieces, through OpenSSL.
#include <memory>
#include <string>
#include <string_view>

namespace quillora_export::sha256 {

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

}  // namespace quillora_export::sha256
