/*
 * Turns the service's answers into errors, language codes and timed words. The small readers
 * member, text_at and number_at yield nothing for a missing or mistyped field, so a malformed
 * entry is skipped while the rest is still read. words_of builds words through word_from and lets
 * punctuate restore their spelling from the segment texts, matching by key_of; without usable
 * words it falls back to whole segments. language_code and detected_language both end at sendable,
 * which decides what may be sent as a code.
 */
#include "transcribe/answer.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/json_dom.h"
#include "base/text.h"

namespace quillora_transcribe {
using nlohmann::json;

namespace {

// Names are looked up trimmed and lower-cased, so entries must be lower-case. The count must equal
// the entries: a larger one would add empty pairs, and an empty name would then match and return
// an empty code.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> language_names{{
    {"english", "en"},  {"french", "fr"},  {"german", "de"},  {"spanish", "es"}, {"italian", "it"},
    {"portuguese", "pt"}, {"dutch", "nl"}, {"arabic", "ar"},  {"chinese", "zh"}, {"japanese", "ja"},
    {"korean", "ko"},   {"russian", "ru"}, {"turkish", "tr"}, {"polish", "pl"},
}};

// A code reaches a form field verbatim: anything beyond this set could forge fields.
bool sendable(std::string_view code) {
    // Upper-case letters are refused as well, so callers lower-case first.
    if (code.empty() || code.size() > 35) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return false;
    return true;
}

// The pointer refers into the given object and is valid only as long as that object. A member that
// is JSON null is still returned; the callers' type checks turn it away.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_at(const json& object, const char* key) {
    const json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<double> number_at(const json& object, const char* key) {
    const json* v = member(object, key);
    // Integers count as numbers too, so 3 reads as 3.0, but a number inside a string does not.
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

// A timed text as a word: a text that is not blank, finite times, the start not after the end.
std::optional<Word> word_from(const json& element, const char* text_key, double offset) {
    auto text = text_at(element, text_key);
    auto start = number_at(element, "start");
    auto end = number_at(element, "end");
    if (!text || !start || !end) return std::nullopt;
    auto trimmed = base::text::trim(*text);
    // Equal start and end are allowed. The offset is added only after the checks: 1.2 to 1.5 with
    // an offset of 60 becomes 61.2 to 61.5.
    if (trimmed.empty() || !std::isfinite(*start) || !std::isfinite(*end) || *start > *end) return std::nullopt;
    return Word{std::string(trimmed), *start + offset, *end + offset};
}

}  // namespace

std::string error_message(std::string_view body) {
    // A body that isn't JSON, or whose "error" is a plain string, gives an empty message rather
    // than a failure.
    auto parsed = base::json::parse_dom(body);
    if (!parsed) return {};
    const json* error = member(*parsed, "error");
    if (!error) return {};
    return text_at(*error, "message").value_or("");
}

base::Error status_error(int status, std::string_view body) {
    // These statuses have fixed texts and ignore the body. Others append the message when there is
    // one, as in "returned 500: busy".
    if (status == 404 || status == 405) return {"zuro doesn't transcribe yet in this region. Try again after the next update."};
    if (status == 413) return {"A piece of the recording was too large for zuro."};
    const std::string message = error_message(body);
    if (message.empty()) return {"zuro returned " + std::to_string(status) + "."};
    return {"zuro returned " + std::to_string(status) + ": " + message};
}

base::Result<std::optional<std::string>> language_code(std::string_view given) {
    const std::string code = base::text::lower(base::text::trim(given));
    // Blank input is a success without a code, distinct from the failure below: " EN " gives en,
    // blanks give none, and "en us" fails because of its space.
    if (code.empty()) return std::nullopt;
    if (!sendable(code)) return base::fail("language is a code like en or fr, not " + std::string(base::text::trim(given)));
    return code;
}

std::optional<std::string> detected_language(const json& answer) {
    auto named = text_at(answer, "language");
    if (!named) return std::nullopt;
    std::string name = base::text::lower(base::text::trim(*named));
    // The table comes before sendable because a name like english would itself pass as a code.
    // "English" becomes en, an unlisted "Welsh" stays welsh, and a name with a space gives none.
    for (auto& [n, code] : language_names)
        if (name == n) return std::string(code);
    if (!sendable(name)) return std::nullopt;
    return name;
}

std::string key_of(std::string_view text) {
    std::string key;
    // Joining the pieces drops what separates them, so "Hello," and "hello" share the key hello.
    for (auto word : base::text::words(text)) key += base::text::lower(word);
    return key;
}

void punctuate(std::vector<Word>& words, const json& segments) {
    // Tokens of the segments form one list, so matching can run across segment borders. If
    // segments is not an array the list stays empty and the words keep their text.
    std::vector<std::string> tokens;
    if (segments.is_array())
        for (const json& s : segments)
            if (auto text = text_at(s, "text"))
                for (auto token : base::text::split_white(*text)) tokens.emplace_back(token);
    std::vector<std::string> keys;
    keys.reserve(tokens.size());
    for (auto& t : tokens) keys.push_back(key_of(t));

    size_t cursor = 0;
    for (Word& w : words) {
        const std::string key = key_of(w.text);
        // With keys well, so, we, go and the cursor at 0, the word "we" matches the third token
        // and the cursor moves to 3. Moving past the match means a token is used at most once, so
        // a repeated word takes the next one. A word without a match keeps its text and leaves the
        // cursor where it was.
        for (size_t i = cursor; i < tokens.size() && i < cursor + 4; ++i) {
            if (keys[i] != key) continue;
            w.text = tokens[i];
            cursor = i + 1;
            break;
        }
    }
}

std::vector<Word> words_of(const json& answer, double offset) {
    std::vector<Word> words;
    if (const json* list = member(answer, "words"); list && list->is_array())
        for (const json& w : *list)
            if (auto word = word_from(w, "word", offset)) words.push_back(std::move(*word));
    const json* segments = member(answer, "segments");
    // This tests the words accepted, not the list's presence: a list whose entries were all
    // rejected also falls through to the segments.
    if (!words.empty()) {
        punctuate(words, segments ? *segments : json());
        return words;
    }
    if (segments && segments->is_array())
        for (const json& s : *segments) {
            // Segments the service thinks are likely not speech are dropped.
            if (auto p = number_at(s, "no_speech_prob"); p && *p >= 0.8) continue;
            // The whole segment text becomes one Word with the segment's times, already
            // punctuated, so punctuate isn't needed on this path.
            if (auto word = word_from(s, "text", offset)) words.push_back(std::move(*word));
        }
    return words;
}

}  // namespace quillora_transcribe
