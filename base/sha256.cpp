/*
 * Feeds bytes through an OpenSSL digest context and turns the raw digest into hexadecimal text. A
 * Hasher starts its context on construction, takes any number of update calls and ends with one
 * hex_digest. hex and file both run that sequence, while hmac_hex uses OpenSSL's one-call HMAC and
 * shares only the hexadecimal step.
 */
#include "base/sha256.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"

namespace base::sha256 {

struct State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Hasher::Hasher() : state(std::make_unique<State>()) { EVP_DigestInit_ex(state->ctx, EVP_sha256(), nullptr); }
// Defaulted here, where State is complete, because unique_ptr needs the full type to delete it. A
// moved-from Hasher has a null state and must not be passed to update or hex_digest.
Hasher::~Hasher() = default;
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void update(Hasher& hasher, std::string_view bytes) { EVP_DigestUpdate(hasher.state->ctx, bytes.data(), bytes.size()); }

namespace {
std::string hex_of(const unsigned char* digest, unsigned n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // The high four bits come first: 0xAF gives "af".
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}
}  // namespace

std::string hex_digest(Hasher& hasher) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(hasher.state->ctx, digest, &n);
    return hex_of(digest, n);
}

std::string hmac_hex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // A key of no bytes still needs a valid pointer.
    static const unsigned char none = 0;
    const void* k = key.empty() ? static_cast<const void*>(&none) : key.data();
    if (!HMAC(EVP_sha256(), k, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
              message.size(), digest, &n))
        return {};
    return hex_of(digest, n);
}

std::string hex(std::string_view bytes) {
    Hasher h;
    update(h, bytes);
    return hex_digest(h);
}

Result<std::string> file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(Error{files::os_error(errno)});
    Hasher h;
    // On the heap, as 1 MiB would take a large share of a thread's stack.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved before close, which may overwrite errno.
            int err = errno;
            ::close(fd);
            return std::unexpected(Error{files::os_error(err)});
        }
        if (n == 0) break;
        update(h, std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
    ::close(fd);
    return hex_digest(h);
}

}  // namespace base::sha256
