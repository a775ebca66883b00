/*
 * Walks UTF-8 text one code point at a time with ICU's tables to trim, split and measure it, and
 * converts case through one shared ICU case map. The scans all step with next(), which moves a
 * byte offset, so pieces are cut only between code points. The trimmed and split results are views
 * into the caller's bytes, which must outlive them; the case functions return new strings.
 */
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <memory>

namespace base::text {
namespace {

// One case map for the root locale, so a Turkish or Lithuanian user's locale never changes
// how words compare; ICU allows concurrent use of a const map.
const UCaseMap* root_case_map() {
    // Built once, even when several threads arrive together. If opening fails it holds null, and
    // later calls get null too.
    static const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> map = [] {
        UErrorCode err = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, void (*)(UCaseMap*)>(ucasemap_open("", 0, &err), ucasemap_close);
    }();
    return map.get();
}

using Convert = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Gives back the text unchanged when there is no map or ICU reports a failure.
std::string convert_case(std::string_view text, Convert convert) {
    if (text.empty()) return {};
    const UCaseMap* map = root_case_map();
    if (!map) return std::string(text);
    // Most mappings keep the length; the full ones (ß → SS, ΐ → three code points) grow, and
    // ICU then says how much room it needs.
    std::string out(text.size() + 8, '\0');
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = convert(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                        static_cast<int32_t>(text.size()), &err);
    // `n` holds the full length needed even when the buffer was too short. Ten ΐ are 20 bytes and
    // get 28, but upper-cased they take 60, so the second try gets exactly 60.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), '\0');
        // ICU does nothing when handed a code that already holds a failure.
        err = U_ZERO_ERROR;
        n = convert(map, out.data(), n, text.data(), static_cast<int32_t>(text.size()), &err);
    }
    if (U_FAILURE(err)) return std::string(text);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// `at` must be below text.size(). Each call moves it by at least one byte, so the loops over it
// end.
char32_t next(std::string_view text, size_t& at) {
    UChar32 c;
    int32_t i = static_cast<int32_t>(at);
    U8_NEXT_OR_FFFD(text.data(), i, static_cast<int32_t>(text.size()), c);
    at = static_cast<size_t>(i);
    return static_cast<char32_t>(c);
}

bool is_white(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The N mask takes in more than decimal digits: Ⅳ and ½ count too.
bool is_letter_or_digit(char32_t c) {
    auto u = static_cast<UChar32>(c);
    return u_hasBinaryProperty(u, UCHAR_ALPHABETIC) || (U_GET_GC_MASK(u) & U_GC_N_MASK) != 0;
}

size_t length(std::string_view text) {
    size_t n = 0;
    for (size_t at = 0; at < text.size(); ++n) next(text, at);
    return n;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t at = begin;
        if (!is_white(next(text, at))) break;
        begin = at;
    }
    // The end is found going forward, by moving it past each code point that isn't white. For " a
    // b " begin is 1 and end goes to 2, then 4, which gives "a b". All-white text leaves both at
    // the size, so the result is empty.
    size_t end = begin;
    for (size_t at = begin; at < text.size();)
        if (!is_white(next(text, at))) end = at;
    return text.substr(begin, end - begin);
}

namespace {

// The maximal runs of code points for which keep() holds.
template <class Keep>
std::vector<std::string_view> runs(std::string_view text, Keep keep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    bool inside = false;
    for (size_t at = 0; at < text.size();) {
        // In "a, b" a run starts at 0 and the comma ends it at 1; the space changes nothing, and b
        // starts one at 3 that is added after the loop.
        size_t here = at;
        bool k = keep(next(text, at));
        if (k && !inside) start = here;
        if (!k && inside) out.push_back(text.substr(start, here - start));
        inside = k;
    }
    if (inside) out.push_back(text.substr(start));
    return out;
}

}  // namespace

std::vector<std::string_view> split_white(std::string_view text) {
    return runs(text, [](char32_t c) { return !is_white(c); });
}

std::vector<std::string_view> words(std::string_view text) { return runs(text, is_letter_or_digit); }

std::string lower(std::string_view text) { return convert_case(text, ucasemap_utf8ToLower); }

std::string upper(std::string_view text) { return convert_case(text, ucasemap_utf8ToUpper); }

std::string upper_first(std::string_view text) {
    size_t at = 0;
    if (!text.empty()) next(text, at);
    return upper(text.substr(0, at)) + std::string(text.substr(at));
}

}  // namespace base::text
