/*
 * Pins how a gateway's answer becomes error texts, timed words and a language code, and the exact
 * bytes of the form that is sent. Where a test walks a table, a failure prints the input or the
 * reason of its row, so a new rule is one more row. The inputs are literals; no server or ffmpeg
 * takes part.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "transcribe/answer.h"
#include "transcribe/multipart.h"

using namespace quillora_transcribe;
using nlohmann::json;

// The gateway's message is added only when error.message is a string: a number, a plain-string
// error or an HTML page leaves just the status. 404, 405 and 413 have fixed texts that drop even a
// readable message.
TEST(Answers, ErrorStatusesSayWhatWentWrong) {
    struct Case { int status; const char* body; const char* text; } cases[] = {
        {500, R"({"error":{"message":"busy"}})", "zuro returned 500: busy"},
        {500, "<html>oops</html>", "zuro returned 500."},
        {502, R"({"error":{"message":7}})", "zuro returned 502."},
        {429, R"({"error":"slow down"})", "zuro returned 429."},
        {404, R"({"error":{"message":"no such model"}})", "zuro doesn't transcribe yet in this region. Try again after the next update."},
        {405, "", "zuro doesn't transcribe yet in this region. Try again after the next update."},
        {413, R"({"error":{"message":"big"}})", "A piece of the recording was too large for zuro."},
        {401, R"({"error":{"message":"bad key"}})", "zuro returned 401: bad key"},
    };
    for (auto& c : cases) EXPECT_EQ(status_error(c.status, c.body).text, c.text) << c.status << " " << c.body;
}

TEST(Answers, WordsAreTrimmedTimedAndMovedByThePieceStart) {
    auto answer = json::parse(R"({"words":[
        {"word":" hello ","start":1.0,"end":1.5},
        {"word":"   ","start":2,"end":3},
        {"word":"late","start":5,"end":4},
        {"word":"no time","start":"1","end":2},
        {"word":7,"start":1,"end":2},
        {"word":"world","start":2,"end":2}
    ]})");
    auto words = words_of(answer, 600.0);
    // Four entries go: the blank word, the one ending before it starts, the one whose start is a
    // text and the one whose word is a number. Equal start and end is allowed, so world stays.
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "hello");
    EXPECT_DOUBLE_EQ(words[0].start, 601.0);
    EXPECT_DOUBLE_EQ(words[0].end, 601.5);
    EXPECT_EQ(words[1].text, "world");
}

TEST(Answers, WithoutWordsTheLikelySpeechSegmentsAreWords) {
    auto answer = json::parse(R"({"words":[],"segments":[
        {"text":" noise ","start":0,"end":1,"no_speech_prob":0.9},
        {"text":" Real speech. ","start":1,"end":3,"no_speech_prob":0.2},
        {"text":"kept","start":3,"end":4,"no_speech_prob":"high"},
        {"text":"edge","start":4,"end":5,"no_speech_prob":0.8}
    ]})");
    // Noise at 0.9 and edge at exactly 0.8 are left out, so the limit itself already counts as no
    // speech. The piece start of 10 moves the first kept start from 1 to 11.
    auto words = words_of(answer, 10);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "Real speech.");
    EXPECT_DOUBLE_EQ(words[0].start, 11);
    EXPECT_EQ(words[1].text, "kept") << "a probability that is not a number keeps the segment";
    EXPECT_TRUE(words_of(json::parse(R"({"text":"hi"})"), 0).empty()) << "neither words nor segments: no words";
    // An array instead of an object gives no words rather than an exception.
    EXPECT_TRUE(words_of(json::parse("[1,2]"), 0).empty());
}

TEST(Answers, PunctuationComesFromTheSegmentTokensWithinFourAhead) {
    // In the zebra case the cursor stands at "a" after "Hello,". A miss must leave it in place, so
    // that the next word still finds "there." as the fourth token. The UTF-8 literals are split
    // because the letter c after the escape would be read as another hex digit.
    struct Case { std::vector<std::string> words; std::string segments; std::vector<std::string> out; const char* why; } cases[] = {
        {{"hello", "world"}, "Hello, world!", {"Hello,", "world!"}, "case and marks taken"},
        {{"hello", "zebra", "there"}, "Hello, a b c there.", {"Hello,", "zebra", "there."},
         "no match in four keeps the word and the cursor"},
        {{"one", "five"}, "one two three four five", {"one", "five"}, "five is the fifth token from the cursor"},
        {{"dont"}, "Don't!", {"Don't!"}, "keys are letters and digits only"},
        {{"ECOLE"}, "\xC3\xA9" "cole,", {"ECOLE"}, "é is not e"},
        {{"\xC3\x89" "COLE"}, "\xC3\xA9" "cole,", {"\xC3\xA9" "cole,"}, "keys are lower-cased beyond ASCII"},
    };
    for (auto& c : cases) {
        std::vector<Word> words;
        for (auto& w : c.words) words.push_back({w, 0, 1});
        auto segments = json::array({{{"text", c.segments}}});
        punctuate(words, segments);
        std::vector<std::string> out;
        for (auto& w : words) out.push_back(w.text);
        EXPECT_EQ(out, c.out) << c.why;
    }
}

TEST(Answers, LanguageCodesAreSafeToSendInAForm) {
    // Three outcomes: an error, success without a code for blank text, and success with the
    // trimmed, lower-cased code. The field ok tells the first from the other two.
    struct Case { const char* given; std::optional<std::string> code; bool ok; } cases[] = {
        {" FR ", "fr", true},
        {"   ", std::nullopt, true},
        {"", std::nullopt, true},
        {"pt-BR", "pt-br", true},
        {"zh_hant", "zh_hant", true},
        {"en\r\n--x", std::nullopt, false},
        {"en fr", std::nullopt, false},
        {"english\"", std::nullopt, false},
        {"abcdefghijklmnopqrstuvwxyz0123456789", std::nullopt, false},  // 36
        {"abcdefghijklmnopqrstuvwxyz012345678", "abcdefghijklmnopqrstuvwxyz012345678", true},  // 35
    };
    for (auto& c : cases) {
        auto code = language_code(c.given);
        ASSERT_EQ(code.has_value(), c.ok) << c.given;
        if (c.ok) {
            EXPECT_EQ(*code, c.code) << c.given;
        }
    }
    EXPECT_EQ(language_code("en\r\n--x").error().text, "language is a code like en or fr, not en\r\n--x");
}

// Unlike in language_code, an unusable value is no error here, just no code. A known language name
// becomes its code, and a single unknown word passes lower-cased.
TEST(Answers, TheDetectedLanguageBecomesACode) {
    struct Case { const char* answer; std::optional<std::string> code; } cases[] = {
        {R"({"language":"  English "})", "en"},
        {R"({"language":"POLISH"})", "pl"},
        {R"({"language":"Klingon"})", "klingon"},
        {R"({"language":"de"})", "de"},
        {R"({"language":"  "})", std::nullopt},
        {R"({"language":"old english"})", std::nullopt},
        {R"({"language":"en\r\nX-Evil: 1"})", std::nullopt},
        {R"({"language":3})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(detected_language(json::parse(c.answer)), c.code) << c.answer;
}

TEST(Multipart, TheBoundaryAndBodyByteForByte) {
    // Equal numbers cancel to zero, which still fills sixteen digits.
    EXPECT_EQ(multipart::boundary(1000, 1000), "quillora0000000000000000");
    EXPECT_EQ(multipart::boundary(0x10, 0x1), "quillora0000000000000011");
    EXPECT_EQ(multipart::boundary(0, 0xffffffffffffffffull), "quilloraffffffffffffffff");
    // The length is given because the bytes contain a zero, at which a plain literal would end;
    // the 234 below serves the same purpose.
    auto body = multipart::body("B", {{"model", "china"}, {"language", "en"}}, std::string("\xff\x00mp3", 5));
    EXPECT_EQ(body, std::string("--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nchina\r\n"
                                "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n"
                                "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"piece.mp3\"\r\n"
                                "Content-Type: audio/mpeg\r\n\r\n\xff\x00mp3\r\n--B--\r\n", 234));
}
