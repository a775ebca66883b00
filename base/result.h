#pragma once
// Errors are values: every fallible function answers Result<T>, and TRY propagates the error.
#include <expected>
#include <string>
#include <utility>

namespace base {

// A whole English sentence shown to people, chained "Context: cause".
struct Error {
    std::string text;
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error{std::move(text)}); }

inline Error context(const std::string& what, const Error& cause) { return {what + ": " + cause.text}; }

}  // namespace base

// GNU statement expressions (g++ and clang): the value of a Result, or return its error.
#define TRY(expr)                                                             \
    ({                                                                        \
        auto _try_r = (expr);                                                 \
        if (!_try_r) return std::unexpected(std::move(_try_r.error()));       \
        std::move(*_try_r);                                                   \
    })

#define TRY_VOID(expr)                                                        \
    do {                                                                      \
        auto _try_r = (expr);                                                 \
        if (!_try_r) return std::unexpected(std::move(_try_r.error()));       \
    } while (0)
