#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

#include "base/files.h"
#include "core/transcript.h"

using namespace quillora_core::transcript;
using quillora_core::blanks::Timeline;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        path = fs::temp_directory_path() / ("quillora-transcript-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

void write_file(const fs::path& p, std::string_view text) { ASSERT_TRUE(base::files::write_atomic(p, text)); }

const char* without_chapters = R"({
  "language": "fr",
  "model": "whisper-large",
  "segments": [
    {
      "start": 0.0,
      "end": 1.5,
      "text": " Bonjour à tous !",
      "speaker": "You"
    },
    {
      "start": 1.5,
      "end": 3.125,
      "text": "Ça va ?\nOui.  "
    }
  ]
})";

}  // namespace

TEST(TranscriptFile, WithoutChaptersRoundTripsByteForByte) {
    TempDir dir;
    const fs::path file = dir.path / "transcript.json";
    write_file(file, without_chapters);
    auto t = Transcript::load(file);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->language, "fr");
    EXPECT_EQ(t->segments.size(), 2u);
    EXPECT_EQ(t->segments[0].speaker, Speaker::You);
    EXPECT_EQ(t->segments[1].speaker, std::nullopt);
    EXPECT_EQ(t->segments[1].text, "Ça va\u00a0?\nOui. \u202f");
    EXPECT_TRUE(t->chapters.empty());

    ASSERT_TRUE(t->save(file));
    EXPECT_EQ(base::files::read(file), without_chapters);
}

TEST(TranscriptFile, ChaptersAreWrittenAfterSegmentsAndReadBack) {
    Transcript t{"en", "m", {{0, 2, "Hi", Speaker::Guest}}, {{0, "Intro"}, {65.5, "Setup \"quoted\""}}};
    auto back = parse(to_json(t));
    ASSERT_TRUE(back) << back.error().text;
    EXPECT_EQ(*back, t);
    const std::string json = to_json(t);
    EXPECT_LT(json.find("\"segments\""), json.find("\"chapters\""));
    EXPECT_NE(json.find("\"speaker\": \"Guest\""), std::string::npos);
}

TEST(TranscriptFile, SpeakerReading) {
    struct Case { const char* speaker; bool ok; std::optional<Speaker> read; } cases[] = {
        {"", true, std::nullopt},                  // missing
        {R"(,"speaker":null)", true, std::nullopt},
        {R"(,"speaker":"Guest")", true, Speaker::Guest},
        {R"(,"speaker":"you")", false, std::nullopt},  // names are exact
        {R"(,"speaker":1)", false, std::nullopt},
    };
    for (auto c : cases) {
        std::string text = std::string(R"({"language":"en","model":"m","segments":[{"start":0,"end":1,"text":"a")") +
                           c.speaker + "}]}";
        auto t = parse(text);
        ASSERT_EQ(t.has_value(), c.ok) << text;
        if (c.ok) {
            EXPECT_EQ(t->segments[0].speaker, c.read) << text;
        }
    }
}

TEST(TranscriptFile, LoadAnswersNoneOnEveryFailure) {
    TempDir dir;
    const char* bad[] = {
        R"({"language":"en","model":"m","segments":[{"start":0,"end":1,"text":"a","speaker":"you"}]})",
        R"({"language":"en","model":"m"})",                                        // no segments
        R"({"language":"en","model":"m","segments":[],"segments":[]})",            // repeated key
        R"({"language":"en","model":"m","segments":[]} x)",                        // trailing text
        R"({"language":"en","model":"m","segments":[{"start":null,"end":1,"text":"a"}]})",
        R"({"language":"en","model":"m","segments":[],"chapters":[{"start":0}]})",  // chapter without title
        "",
    };
    for (const char* text : bad) {
        write_file(dir.path / "transcript.json", text);
        EXPECT_FALSE(Transcript::load(dir.path / "transcript.json")) << text;
    }
    EXPECT_FALSE(Transcript::load(dir.path / "missing.json"));
    EXPECT_FALSE(Transcript::load(dir.path));  // a folder
    // Over the cap the file is passed over without being read: sparse, so it costs nothing here.
    write_file(dir.path / "transcript.json", R"({"language":"en","model":"m","segments":[]})");
    ASSERT_EQ(::truncate((dir.path / "transcript.json").c_str(), (64 << 20) + 1), 0);
    EXPECT_FALSE(Transcript::load(dir.path / "transcript.json"));

    write_file(dir.path / "transcript.json",
               R"({"language":"en","model":"m","extra":{"x":[1]},"segments":[{"start":0,"end":1,"text":"a","words":[]}]})");
    auto t = Transcript::load(dir.path / "transcript.json");
    ASSERT_TRUE(t);  // unknown keys are skipped
    EXPECT_EQ(t->segments.size(), 1u);
}

TEST(TranscriptFile, SaveReplacesTheWholeFileAndRefusesWhatCannotBeRead) {
    TempDir dir;
    const fs::path file = dir.path / "transcript.json";
    write_file(file, std::string(5000, 'x'));  // a longer old file leaves no tail behind
    // A second name for the old file: a save that rewrote the file in place would change it too,
    // and a reader holding the old file open would see it half written.
    const fs::path old_name = dir.path / "old.json";
    fs::create_hard_link(file, old_name);
    Transcript t{"en", "m", {{0, 1, "Hi", std::nullopt}}, {}};
    ASSERT_TRUE(t.save(file));
    EXPECT_EQ(Transcript::load(file), t);
    EXPECT_TRUE(base::files::read(old_name) == std::string(5000, 'x')) << "the old file was rewritten in place";
    fs::remove(old_name);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);

    // Written as null, a NaN would make the file unreadable: the save fails and the old file stays.
    Transcript broken = t;
    broken.segments[0].end = std::nan("");
    auto saved = broken.save(file);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text.find("end"), std::string::npos);
    EXPECT_EQ(Transcript::load(file), t);

    EXPECT_FALSE(t.save(dir.path / "no-such-folder" / "transcript.json"));
}

// What load refuses is never written: the take would lose its transcript to every reader, and a
// new transcription would write over the old text.
TEST(TranscriptFile, TranscriptOverTheCapIsNotSaved) {
    TempDir dir;
    const fs::path file = dir.path / "transcript.json";
    const Transcript old{"en", "m", {{0, 1, "Hi", std::nullopt}}, {{0, "Start"}}};
    ASSERT_TRUE(old.save(file));
    // A long title brings the file to an exact size.
    Transcript big = old;
    big.chapters[0].title.clear();
    big.chapters[0].title.assign(max_document_bytes - to_json(big).size(), 'a');
    ASSERT_EQ(to_json(big).size(), max_document_bytes);
    ASSERT_TRUE(big.save(file));  // exactly the cap still reads back
    EXPECT_EQ(Transcript::load(file), big);

    ASSERT_TRUE(old.save(file));
    big.chapters[0].title += 'a';
    auto saved = big.save(file);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().text, "the transcript would be larger than 64 MiB, more than can be opened again");
    EXPECT_EQ(Transcript::load(file), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator{}), 1);  // no temporary left
}

TEST(Transcript, HasSpeakers) {
    using S = std::optional<Speaker>;
    struct Case { std::vector<S> labels; bool two; } cases[] = {
        {{Speaker::You, Speaker::You, std::nullopt}, false},
        {{Speaker::You, Speaker::Guest}, true},
        {{std::nullopt, Speaker::Guest, std::nullopt, Speaker::You}, true},
        {{std::nullopt, std::nullopt}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        Transcript t;
        for (auto s : c.labels) t.segments.push_back({0, 1, "x", s});
        EXPECT_EQ(t.has_speakers(), c.two);
    }
}

TEST(Transcript, TextMakesParagraphsAtPausesAndSpeakerChanges) {
    auto text_of = [](std::vector<Segment> segments) { return Transcript{"en", "m", std::move(segments), {}}.text(); };
    EXPECT_EQ(text_of({{0, 1, " One.", Speaker::You}, {1.5, 2, "Two. ", Speaker::You}}), "One. Two.");
    EXPECT_EQ(text_of({{0, 1, "One.", Speaker::You}, {3.5, 4, "Two.", Speaker::You}}), "One.\n\nTwo.");
    // Exactly 2 s apart is still one paragraph.
    EXPECT_EQ(text_of({{0, 1, "One.", std::nullopt}, {3, 4, "Two.", std::nullopt}}), "One. Two.");
    EXPECT_EQ(text_of({{0, 1, "Hi.", Speaker::You}, {1, 2, "Hello.", Speaker::Guest}, {2, 3, "Bye.", Speaker::You}}),
              "You: Hi.\n\nGuest: Hello.\n\nYou: Bye.");
    // One speaker only: no names, but a labelled segment after an unlabelled one still breaks.
    EXPECT_EQ(text_of({{0, 1, "A", std::nullopt}, {1, 2, "B", Speaker::You}}), "A\n\nB");
    // Blank segments are skipped; the gap is measured from the previous spoken one.
    EXPECT_EQ(text_of({{0, 1, "A", std::nullopt}, {1, 5, "\u00a0 ", std::nullopt}, {2, 3, "B", std::nullopt}}), "A B");
    EXPECT_EQ(text_of({}), "");
}

TEST(Transcript, SegmentsInVideoTime) {
    Transcript t{"en", "m",
                 {{1, 3, "shown", std::nullopt},
                  {4.5, 5.5, "inside a cut", std::nullopt},
                  {5.9, 6.2, "0.1 s shown", std::nullopt},
                  {6.5, 8.5, "after the cut", Speaker::Guest}},
                 {}};
    Timeline timeline{{{0, 4}, {6.1, 10}}};
    auto v = t.in_video(timeline, 2);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], (Segment{0.5, 1.5, "shown", std::nullopt}));
    EXPECT_DOUBLE_EQ(v[1].start, (4 + 0.4) / 2);
    EXPECT_DOUBLE_EQ(v[1].end, (4 + 2.4) / 2);
    EXPECT_EQ(v[1].speaker, Speaker::Guest);

    EXPECT_TRUE(t.in_video(Timeline{}, 1).empty());
    // A speed that is not positive counts as 1.
    EXPECT_DOUBLE_EQ(t.in_video(timeline, 0)[0].end, 3);
}

TEST(Transcript, ChaptersInVideoTime) {
    Transcript t{"en", "m", {}, {{0, "A"}, {30, "B"}, {35, "C"}}};
    Timeline whole{{{0, 200}}};
    EXPECT_EQ(t.chapters_in_video(whole, 1), (std::vector<Chapter>{{0, "A"}, {30, "B"}}));

    t.chapters = {{5, "First"}, {100, "Later"}};
    EXPECT_EQ(t.chapters_in_video(whole, 2), (std::vector<Chapter>{{0, "First"}, {50, "Later"}}));
    // Nothing shown: every later chapter lands at 0 and only the first remains.
    EXPECT_EQ(t.chapters_in_video(Timeline{}, 1), (std::vector<Chapter>{{0, "First"}}));
    // A cut before a chapter pulls it earlier, here to within 10 s of the first.
    EXPECT_EQ(t.chapters_in_video(Timeline{{{0, 5}, {96, 200}}}, 1), (std::vector<Chapter>{{0, "First"}}));
}
