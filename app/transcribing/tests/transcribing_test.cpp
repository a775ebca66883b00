/*
 * Tests transcribing a take and naming its chapters, with a fake gateway giving prepared answers
 * and recording the requests it gets. Most tests build a Take, queue an answer, call the function
 * and compare three things: the result or exact error text, the request sent, and transcript.json
 * afterwards. A rule running through them is that a failed call leaves an existing transcript byte
 * for byte as it was. Take points the configuration folder at a temporary one, so it must exist
 * before settings are saved or read.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/shell/settings.h"
#include "app/transcribing/transcribing.h"
#include "base/testing/small_stack.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"
#include "core/transcript_chapters.h"
#include "transcribe/testing/fake_gateway.h"

using namespace quillora::transcribing;
using quillora_core::transcript::Segment;
using test_support::Answer;
using test_support::read_text;
using test_support::write_text;
using transcribe_testing::FakeGateway;
namespace fs = std::filesystem;

namespace {

// A take folder with a short recording, in a configuration folder of the test's own.
struct Take {
    // The order of these members matters: config must exist before xdg reads its path, and
    // destruction runs in reverse, so the variable is restored before the folder goes.
    test_support::TempFolder config;
    test_support::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path.string()};
    test_support::TempFolder folder;
    Take() {
        // The two-second tone is made once for the whole run and copied into each take, so tests
        // can't disturb one another's recording.
        static test_support::TempFolder made;
        // The comma expression makes the tone and then yields true, which gives the static
        // something to hold.
        static const bool tone = (transcribe_testing::make_tone(made / "screen.wav", 2), true);
        (void)tone;
        fs::copy_file(made / "screen.wav", folder / "screen.mov");
    }
    fs::path transcript() const { return folder / "transcript.json"; }
    // Gives the take a known length for chapter detection. A failed assertion here ends only this
    // method; the calling test goes on.
    void project(double duration) const {
        quillora_core::project::Project p;
        p.duration = duration;
        ASSERT_TRUE(p.save(folder / "project.json"));
    }
};

// 60 sentences over 300 s, ten on each topic, so chapters are found.
std::string long_talk(const std::string& language = "") {
    std::vector<std::tuple<std::string, double, double>> words;
    const char* topics[] = {"Installation", "Configuration", "Recording", "Editing", "Exporting", "Sharing"};
    // Sentence i starts at 5i seconds and lasts one: the last, i = 59, runs from 295 to 296 s. The
    // topic changes every ten sentences, so every 50 s.
    for (int i = 0; i < 60; ++i) words.emplace_back(std::string(topics[i / 10]) + ".", i * 5.0, i * 5.0 + 1.0);
    return transcribe_testing::words_answer(words, language);
}

quillora_transcribe::gateway::Access access_of(const FakeGateway& g) { return {g.server.base(), "key-9", {}}; }

// What transcribe takes by reference. Each test has its own, so progress or a cancellation can't
// carry over from another.
struct Job {
    quillora_transcribe::Progress progress;
    std::atomic<bool> cancel{false};
};

// A saved transcript of four chapters over 400 s.
Transcript four_chapters() {
    Transcript t;
    t.language = "en";
    t.model = "zuro china";
    // Segments start at 0, 50, up to 350 s, two to each chapter. The spaces round each text are
    // there to show that the prompt trims them.
    for (int i = 0; i < 8; ++i) t.segments.push_back({i * 50.0, i * 50.0 + 10, " Part " + std::to_string(i) + " "});
    t.chapters = {{0, "A"}, {100, "B"}, {200, "C"}, {300, "D"}};
    return t;
}

// Wraps the text the way a chat completion does, in choices[0].message.content. The dump escapes
// quotes and line breaks within it.
std::string chat_answer(const std::string& content) {
    return nlohmann::json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
}

}  // namespace

TEST(TakeTranscription, SavesTheTranscriptWithItsModelAndChapters) {
    Take take;
    take.project(300);
    FakeGateway g;
    g.answer({.body = long_talk()});
    Job job;
    auto t = transcribe(take.folder.path, std::nullopt, job.progress, job.cancel, access_of(g));
    ASSERT_TRUE(t) << t.error();
    EXPECT_GE(t->chapters.size(), 3u);
    // The project's 300 s is the duration used, not the 296 s at which the last segment ends.
    EXPECT_EQ(t->chapters, quillora_core::transcript::detect_chapters(t->segments, 300));
    auto saved = Transcript::load(take.transcript());
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, *t);
    EXPECT_NE(read_text(take.transcript()).find(R"("model": "zuro china")"), std::string::npos);
    EXPECT_EQ(load(take.folder.path), saved);
    // Nothing has been saved in the settings, so this is the default region.
    EXPECT_EQ(transcribe_testing::field(g.received().at(0).body, "model"), "china");
    EXPECT_EQ(g.received().at(0).header("Authorization"), "Bearer key-9");
}

TEST(TakeTranscription, ADamagedProjectGivesChaptersOverTheLastSegmentsEnd) {
    Take take;
    // JSON cut off in the middle: the project can't be loaded, and transcribing must go on without
    // its duration.
    write_text(take.folder / "project.json", "{\"duration\": ");
    FakeGateway g;
    g.answer({.body = long_talk()});
    Job job;
    auto t = transcribe(take.folder.path, std::nullopt, job.progress, job.cancel, access_of(g));
    ASSERT_TRUE(t) << t.error();
    ASSERT_FALSE(t->segments.empty());
    // The end of the last sentence, which stands in for the missing duration in the detection
    // below.
    EXPECT_DOUBLE_EQ(t->segments.back().end, 296.0);
    EXPECT_FALSE(t->chapters.empty());
    EXPECT_EQ(t->chapters, quillora_core::transcript::detect_chapters(t->segments, 296.0));
}

TEST(TakeTranscription, TheLanguageIsTrimmedLowerCasedOrRefusedBeforeAnyWork) {
    // An empty sent means that the form field is absent, not that it is blank. A set error means
    // the call must fail with that text.
    struct Case { std::optional<std::string> given; std::optional<std::string> sent; const char* error; } cases[] = {
        {" FR ", "fr", nullptr},
        {"   ", std::nullopt, nullptr},
        {std::nullopt, std::nullopt, nullptr},
        {"en\r\n--x", std::nullopt, "language is a code like en or fr, not en\r\n--x"},
    };
    for (auto& c : cases) {
        Take take;
        FakeGateway g;
        // The answer names German each time, so the result shows which language wins: " FR " gives
        // fr, while a blank or absent one gives de.
        g.answer({.body = long_talk("German")});
        Job job;
        auto t = transcribe(take.folder.path, c.given, job.progress, job.cancel, access_of(g));
        if (c.error) {
            ASSERT_FALSE(t);
            EXPECT_EQ(t.error(), c.error);
            // The refusal comes before the gateway is contacted, so the line break in the code
            // never reaches a form field.
            EXPECT_TRUE(g.received().empty());
            EXPECT_FALSE(fs::exists(take.transcript()));
            continue;
        }
        ASSERT_TRUE(t) << t.error();
        auto sent = transcribe_testing::fields(g.received().at(0).body, "language");
        EXPECT_EQ(sent.empty() ? std::nullopt : std::optional(sent[0]), c.sent);
        EXPECT_EQ(t->language, c.sent.value_or("de"));
    }
}

TEST(TakeTranscription, TheRegionOfTheSettingsAndFailuresThatLeaveTheFile) {
    Take take;
    quillora::settings::Settings s;
    // Saved after Take has redirected the configuration folder; otherwise this would write to the
    // settings of whoever runs the test.
    s.ai_region = quillora::settings::AiRegion::Usa;
    ASSERT_TRUE(s.save());
    // Not a readable transcript on purpose: a failure must leave even bytes like these alone, and
    // load gives nothing for them.
    write_text(take.transcript(), "earlier bytes");
    FakeGateway g;
    g.answer({.status = 500, .body = R"({"error":{"message":"busy"}})"});
    Job job;
    auto t = transcribe(take.folder.path, std::nullopt, job.progress, job.cancel, access_of(g));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "zuro returned 500: busy");
    EXPECT_EQ(transcribe_testing::field(g.received().at(0).body, "model"), "usa");
    EXPECT_EQ(read_text(take.transcript()), "earlier bytes");
    EXPECT_FALSE(load(take.folder.path));

    // Set before the call this time, so the work is cancelled from the start.
    job.cancel = true;
    auto cancelled = transcribe(take.folder.path, std::nullopt, job.progress, job.cancel, access_of(g));
    EXPECT_EQ(cancelled.error(), "Cancelled");
    EXPECT_EQ(read_text(take.transcript()), "earlier bytes");
}

TEST(TakeTranscription, AnAnswerWithoutWordsKeepsATranscriptWithWords) {
    Take take;
    take.project(400);
    // The saved transcript has words and named chapters, both of which an answer without words
    // would wipe out.
    ASSERT_TRUE(four_chapters().save(take.transcript()));
    const std::string before = read_text(take.transcript());
    FakeGateway g;  // answers {"words":[]}
    Job job;
    auto t = transcribe(take.folder.path, std::nullopt, job.progress, job.cancel, access_of(g));
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), "zuro heard no words in this recording; the transcript you had is kept.");
    EXPECT_EQ(read_text(take.transcript()), before);

    // Without words before, the empty transcript is the answer as it was.
    fs::remove(take.transcript());
    // With no earlier transcript there is nothing to protect, so the same wordless answer now
    // counts as a success.
    auto first = transcribe(take.folder.path, std::nullopt, job.progress, job.cancel, access_of(g));
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->segments.empty());
}

std::string repeated(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(ChapterNaming, TheRequestExactlyWithEachChapterCutAt1200Characters) {
    Take take;
    Transcript t = four_chapters();
    // Segment 2 starts at 100 s and so opens chapter 2. Its 1,300 letters take 2,600 bytes, which
    // tells a cut by characters from one by bytes: 1,200 bytes would leave only 600 letters.
    t.segments[2].text = repeated("\xC3\xA9", 1300);  // é: two bytes each
    ASSERT_TRUE(t.save(take.transcript()));
    FakeGateway g;
    g.answer({.body = chat_answer(R"(["One", "Two", "Three", "Four"])")});

    auto named = name_chapters(take.folder.path, access_of(g));
    ASSERT_TRUE(named) << named.error();
    ASSERT_EQ(g.received().size(), 1u);
    // Held in a local so that the reference r stays valid for all the checks that follow.
    const auto received = g.received();
    const auto& r = received[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/chat/completions");
    std::vector<std::string> ours;
    // Keeps only the four headers the request is meant to set, in the order they arrived, so
    // others added by the HTTP client don't matter.
    for (auto& n : r.header_names())
        if (n == "Authorization" || n == "X-Client-App" || n == "X-Task" || n == "Content-Type") ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "X-Client-App", "X-Task", "Content-Type"}));
    EXPECT_EQ(r.header("Authorization"), "Bearer key-9");
    EXPECT_EQ(r.header("X-Client-App"), "tarnwick");
    EXPECT_EQ(r.header("X-Task"), "text");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // An Expect header would have the client wait for an interim reply before it sends the body.
    EXPECT_FALSE(r.header("Expect"));

    // Chapter 2 (from 100 s) holds the segments at 100 and 150 s: 1,300 é and "Part 3".
    const std::string user =
        "Reply with ONLY a JSON array of 4 strings, one title per chapter, in order.\n\n"
        "Chapter 1: Part 0 Part 1\n\n"
        "Chapter 2: " + repeated("\xC3\xA9", 1200) + "\n\n"
        "Chapter 3: Part 4 Part 5\n\n"
        "Chapter 4: Part 6 Part 7";
    // The cut falls on the chapter's joined text, so the 1,300 letters use up the whole allowance
    // and "Part 3" drops out.
    EXPECT_EQ(chapters_prompt(t), user);
    // The JSON library sorts object keys, so messages, model and temperature come out in that
    // order and the body can be compared as text.
    const std::string expected = nlohmann::json{
        {"messages", {{{"content", std::string(system_prompt)}, {"role", "system"}}, {{"content", user}, {"role", "user"}}}},
        {"model", "china"},
        {"temperature", 0.4}}.dump();
    EXPECT_EQ(r.body, expected);
    // Written out by hand, so the form of the temperature is checked without relying on the
    // library's own output.
    EXPECT_TRUE(r.body.ends_with(R"(],"model":"china","temperature":0.4})"));

    std::vector<std::string> titles;
    for (auto& c : *named) titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"One", "Two", "Three", "Four"}));
    auto saved = load(take.folder.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->chapters, *named);
    // Naming changes the chapters alone; the segments must come back as they were saved.
    EXPECT_EQ(saved->segments, t.segments);
}

TEST(ChapterNaming, TitlesAreReadFromTheAnswerText) {
    using Titles = std::vector<std::string>;
    // Titles may have other text round them, but a missing closing bracket, brackets in the wrong
    // order, or an item that isn't a string is an error. A title left blank by cleaning refuses
    // the whole list even when the count fits: "..." among four for four chapters. Full stops at
    // the end go, "Two.." giving "Two", while the single ellipsis character stays. They go after
    // the trimming, so "here ." keeps its space.
    struct Case { std::string answer; size_t chapters; std::optional<Titles> titles; std::string error; } cases[] = {
        {"Here: [\"Intro.\", \" Setup \", \"Export\xE2\x80\xA6\"]", 3, Titles{"Intro", "Setup", "Export\xE2\x80\xA6"}, ""},
        {R"(["A", "B", "C"])", 4, std::nullopt, "zuro gave 3 titles for 4 chapters"},
        {R"(["A", "...", "C", "D"])", 4, std::nullopt, "zuro gave 4 titles for 4 chapters"},
        {R"(["A", "  ", "C"])", 3, std::nullopt, "zuro gave 3 titles for 3 chapters"},
        {"no list here [", 3, std::nullopt, "zuro's answer had no titles in it"},
        {"] and then [", 3, std::nullopt, "zuro's answer wasn't the list of titles asked for"},
        {R"(["A", 2, "C"])", 3, std::nullopt, "zuro's answer wasn't the list of titles asked for"},
        {R"([["A"], "B"] trailing])", 2, std::nullopt, "zuro's answer wasn't the list of titles asked for"},
        {"[\"Line\\nbreak \\t here .\", \"Two..\"]", 2, Titles{"Line break here ", "Two"}, ""},
    };
    for (auto& c : cases) {
        auto titles = titles_of(c.answer, c.chapters);
        if (c.titles) {
            ASSERT_TRUE(titles) << c.answer << ": " << titles.error();
            EXPECT_EQ(*titles, *c.titles) << c.answer;
        } else {
            ASSERT_FALSE(titles) << c.answer;
            EXPECT_EQ(titles.error(), c.error) << c.answer;
        }
    }
}

TEST(ChapterNaming, FailuresLeaveTheFileAsItWas) {
    // A 500 whose body holds no readable message still gives the status, with nothing after the
    // colon. A 200 can fail too, through an empty answer, one without a list, or the wrong number
    // of titles.
    struct Case { Answer answer; std::string error; } cases[] = {
        {{.status = 500, .body = "{}"}, "zuro returned 500: "},
        {{.status = 500, .body = "not json"}, "zuro returned 500: "},
        {{.status = 404, .body = R"({"error":{"message":"no"}})"}, "zuro returned 404: no"},
        {{.status = 200, .body = R"({"choices":[]})"}, "zuro's answer was empty"},
        {{.status = 200, .body = R"({"choices":[{"message":{"content":null}}]})"}, "zuro's answer was empty"},
        {{.status = 200, .body = chat_answer("Sure! Intro, Setup, Export, End")}, "zuro's answer had no titles in it"},
        {{.status = 200, .body = chat_answer(R"(["A","B","C"])")}, "zuro gave 3 titles for 4 chapters"},
    };
    for (auto& c : cases) {
        Take take;
        ASSERT_TRUE(four_chapters().save(take.transcript()));
        const std::string before = read_text(take.transcript());
        FakeGateway g;
        g.answer(c.answer);
        auto named = name_chapters(take.folder.path, access_of(g));
        ASSERT_FALSE(named) << c.error;
        EXPECT_EQ(named.error(), c.error);
        EXPECT_EQ(read_text(take.transcript()), before);
    }

    Take take;
    FakeGateway g;
    // No transcript has been saved in this take, so there is nothing to name and no request is
    // made.
    EXPECT_EQ(name_chapters(take.folder.path, access_of(g)).error(), "Transcribe the take first.");
    Transcript none = four_chapters();
    // Segments without chapters are a case of their own, with a different message from a missing
    // transcript.
    none.chapters.clear();
    ASSERT_TRUE(none.save(take.transcript()));
    EXPECT_EQ(name_chapters(take.folder.path, access_of(g)).error(), "This take has no chapters to name.");
    ASSERT_TRUE(four_chapters().save(take.transcript()));
    auto away = access_of(g);
    // This address lies in a block reserved for documentation, so no gateway is expected to answer
    // there.
    away.base = "http://192.0.2.1";
    EXPECT_TRUE(name_chapters(take.folder.path, away).error().starts_with("zuro is unreachable: "));
    // Covers the three calls above: two stop before any request and the third goes elsewhere.
    EXPECT_TRUE(g.received().empty());
}

// A hostile gateway nesting its answer a million levels deep, in the body or in the reply's
// text, gives an error on the small stack of a worker thread and leaves the file.
TEST(ChapterNaming, AMillionLevelsOfNestingGiveAnErrorOnASmallStack) {
    const std::string deep = test_support::deep_brackets();
    // The same depth is tried in a good reply, in an error reply and inside the reply's text. The
    // last adds a closing bracket, without which the text would be turned down as having no titles
    // before it was parsed.
    struct Case { Answer answer; std::string error; } cases[] = {
        {{.status = 200, .body = deep}, "zuro's answer was empty"},
        {{.status = 500, .body = deep}, "zuro returned 500: "},
        {{.status = 200, .body = chat_answer(deep + "]")}, "zuro's answer wasn't the list of titles asked for"},
    };
    for (auto& c : cases) {
        Take take;
        ASSERT_TRUE(four_chapters().save(take.transcript()));
        const std::string before = read_text(take.transcript());
        FakeGateway g;
        g.answer(c.answer);
        // Carried out of the callback so that the comparison happens after it. An unexpected
        // success shows up as "named".
        std::string error;
        // A parser that called itself for each level would run out of stack here and end the whole
        // test program.
        test_support::on_small_stack([&] {
            auto named = name_chapters(take.folder.path, access_of(g));
            error = named ? "named" : named.error();
        });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read_text(take.transcript()), before);
    }
}

TEST(ChapterNaming, ATranscriptSavedMeanwhileIsNotOverwritten) {
    Take take;
    ASSERT_TRUE(four_chapters().save(take.transcript()));
    Transcript newer = four_chapters();
    newer.segments[0].text = "A new transcription";
    FakeGateway g;
    // Runs while name_chapters waits for its answer, so the file changes between its reading of
    // the transcript and its saving of the titles.
    g.shared->on_request = [&](const test_support::Received&) { ASSERT_TRUE(newer.save(take.transcript())); };
    g.answer({.body = chat_answer(R"(["One", "Two", "Three", "Four"])")});
    auto named = name_chapters(take.folder.path, access_of(g));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error(), "The transcript changed meanwhile; name the chapters again.");
    // The newer transcript must survive whole, with its own chapter titles and not those in the
    // answer.
    EXPECT_EQ(load(take.folder.path), newer);
}

TEST(ChapterNaming, ATitleStaysOnOneLine) {
    // A run of white space becomes one space, so the carriage return, line feed and two spaces
    // before "setup" leave a single one.
    EXPECT_EQ(clean_title(" Intro\nand\r\n  setup\t"), "Intro and setup");
    EXPECT_EQ(clean_title("   "), "");
    // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(clean_title("A\xC2\xA0" "B"), "A B") << "no-break space is white space too";
}
