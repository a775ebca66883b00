#pragma once
// Reading zuro's speech-to-text answers: error statuses, the detected language, the timed words
// and their punctuation restored from the segment texts.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "core/transcript_captions.h"

namespace quillora_transcribe {

using quillora_core::transcript::Word;

// The failure an answer with a status outside 200–299 stands for.
base::Error status_error(int status, std::string_view body);

// The text at "error", "message" of a JSON body; empty when there is none.
std::string error_message(std::string_view body);

// A language code as sent in the form: trimmed, lower-cased, 1 to 35 of a–z, 0–9, "-" and "_";
// none for blanks. Anything else fails with "language is a code like en or fr, not {}".
base::Result<std::optional<std::string>> language_code(std::string_view given);

// The language an answer names, as a code: the table's code for a language name, else the name
// lower-cased; none when it names none or its name can't be sent as a code.
std::optional<std::string> detected_language(const nlohmann::json& answer);

// The words of "words", moved by `offset` seconds; when there are none, one word per segment of
// "segments" that is likely speech.
std::vector<Word> words_of(const nlohmann::json& answer, double offset);

// Gives each word the spelling of the matching token of the segment texts (punctuation and
// case included), looking at most four tokens ahead of the last match.
void punctuate(std::vector<Word>& words, const nlohmann::json& segments);

// The lower-cased letters and digits of a text, which punctuate compares.
std::string key_of(std::string_view text);

}  // namespace quillora_transcribe
