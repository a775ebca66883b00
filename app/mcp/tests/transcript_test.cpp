// The transcript tools against a fake zuro on the loopback and a fake Fennoway on PATH, each in
// a configuration folder of the test's own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "app/mcp/tests/take_fixture.h"
#include "app/mcp/transcript.h"
#include "base/testing/fake_programs.h"
#include "core/transcript.h"
#include "transcribe/testing/fake_gateway.h"

namespace fs = std::filesystem;
using namespace mcp_fixture;
using quillora_core::transcript::Chapter;
using quillora_core::transcript::Segment;
using quillora_core::transcript::Transcript;

namespace {

// A takes library, a configuration folder and the gateway's address, all the test's own.
struct Setting {
    // Members are built in the order they stand and destroyed in reverse. The folder and the
    // gateway must therefore come before the variable made from them: config before xdg, gateway
    // before url.
    Library lib;
    test_support::TempFolder config;
    test_support::ScopedEnv xdg{"XDG_CONFIG_HOME", config.path.string()};
    transcribe_testing::FakeGateway gateway;
    test_support::ScopedEnv url{"QUILLORA_GATEWAY_URL", gateway.server.base()};
};

// Made to straddle the cut of 0 to 10 seconds used below: the first segment lies wholly inside it,
// the second wholly after. The chapter at 12.125 also shows how a time is rounded to two decimals.
Transcript spoken() {
    Transcript t;
    t.language = "en";
    t.model = "zuro china";
    t.segments = {{2, 4, "Before the cut."}, {12, 15, "After the cut."}};
    t.chapters = {{0, "Start"}, {12.125, "Middle"}};
    return t;
}

}  // namespace

TEST(TranscriptTools, TranscribeAnswersWithSpeakerLabelsCounted) {
    Setting s;
    auto dir = s.lib.take("Talk", project_of(4));
    // The fixture's recording is only zero bytes, with nothing to transcribe, so a real one with
    // two tracks takes its place before the tool runs.
    fs::remove(dir / "screen.mov");
    transcribe_testing::make_two_tracks(dir / "screen.mov");
    // The answer names the language "english" while the call asks for " EN "; the tool is expected
    // to report "en". The two words here come back as 2 lines and 4 words.
    s.gateway.answer({.body = transcribe_testing::words_answer({{"Hello.", 0.2, 1.0}, {"Goodbye.", 2.6, 3.4}}, "english")});

    Json answer = ok("transcribe", {{"take", "Talk"}, {"language", " EN "}});
    // The time taken differs from run to run, so the expected value borrows it from the answer
    // itself. That comparison can't fail on it; the check that it is an integer, just below, does
    // that work.
    EXPECT_EQ(answer, (Json{{"chapters", Json::array()}, {"language", "en"}, {"lines", 2}, {"speakers", true},
                            {"take", "Talk"}, {"took_secs", answer["took_secs"]}, {"words", 4}}));
    EXPECT_TRUE(answer["took_secs"].is_number_unsigned() || answer["took_secs"].is_number_integer());
    EXPECT_TRUE(fs::exists(dir / "transcript.json"));

    // From here the gateway fails, and the message inside its JSON error has to reach the caller
    // after the status.
    s.gateway.answer({.status = 500, .body = R"({"error":{"message":"busy"}})"});
    EXPECT_EQ(refused("transcribe", {{"take", "Talk"}}), "zuro returned 500: busy");
    EXPECT_EQ(refused("transcribe", {{"take", "Nope"}}), "no take Nope (list_takes gives them)");
}

TEST(TranscriptTools, GetTranscriptInTheVideosTime) {
    Setting s;
    auto p = project_of(20);
    // Half of the 20 seconds is cut away, so a moment after the cut plays 10 seconds earlier in
    // the video than in the recording.
    p.removed = {{0, 10}};
    auto dir = s.lib.take("T", p);
    EXPECT_EQ(refused("get_transcript", {{"take", "T"}}), "the take has no transcript yet: call transcribe first");
    ASSERT_TRUE(spoken().save(dir / "transcript.json"));

    EXPECT_EQ(refused("get_transcript", {{"take", "T"}, {"format", 3}}),
              "format should be a text in quotes, not 3. Nothing was done: call the tool again with format written that way.");
    Json text = ok("get_transcript", {{"take", "T"}});
    // The text format is the transcript's own text, made by spoken() without any knowledge of the
    // cut.
    EXPECT_EQ(text, (Json{{"language", "en"}, {"take", "T"}, {"transcript", spoken().text()}}));
    // The segment at 2 to 4 is inside the cut and gets no cue. The one at 12 to 15 moves by 10 to
    // 2 to 5, and the numbering starts with it at 1.
    EXPECT_EQ(ok("get_transcript", {{"take", "T"}, {"format", "srt"}})["transcript"],
              "1\n00:00:02,000 --> 00:00:05,000\nAfter the cut.\n\n");
    EXPECT_TRUE(ok("get_transcript", {{"take", "T"}, {"format", "vtt"}})["transcript"].get<std::string>().starts_with("WEBVTT"));
    // Start, though its time is in the cut, is listed at 0:00. Middle would fall at 12.125 - 10 =
    // 2.125 and is not listed.
    EXPECT_EQ(ok("get_transcript", {{"take", "T"}, {"format", "chapters"}})["transcript"], "0:00 Start\n");
    EXPECT_EQ(refused("get_transcript", {{"take", "T"}, {"format", "SRT"}}), "format is text, srt, vtt or chapters, not SRT");

    // A project that can't be parsed stops even the text format, whose wording doesn't depend on
    // the cuts.
    test_support::write_text(dir / "project.json", "{");
    EXPECT_TRUE(refused("get_transcript", {{"take", "T"}, {"format", "text"}}).starts_with("can't read the take's project: "));
}

TEST(TranscriptTools, SetChaptersInOrderFromTheStart) {
    Setting s;
    auto dir = s.lib.take("T", project_of(200));
    ASSERT_TRUE(spoken().save(dir / "transcript.json"));
    // Reads the file anew at each call, so the checks see what was saved and not just what the
    // tool answered.
    auto chapters = [&] { return Transcript::load(dir / "transcript.json")->chapters; };

    // Chapters are sorted by start and the first is moved to 0: 10, 40, 95 become 0, 40, 95, and
    // -5 becomes 0. Equal starts keep the order given, X before Z. Runs of blanks in a title
    // shrink to one space, and an empty list clears the chapters.
    struct Case { Json given; std::vector<Chapter> saved; } cases[] = {
        {Json::parse(R"([{"start":95,"title":"C"},{"start":10,"title":"A"},{"start":40,"title":"B"}])"),
         {{0, "A"}, {40, "B"}, {95, "C"}}},
        {Json::parse(R"([{"start":30,"title":"X"},{"start":-5,"title":"Y"},{"start":30,"title":"Z"}])"),
         {{0, "Y"}, {30, "X"}, {30, "Z"}}},
        {Json::parse(R"([{"start":0,"title":"  Intro\n  and\tsetup  "},{"start":12.125,"title":"Next"}])"),
         {{0, "Intro and setup"}, {12.125, "Next"}}},
        {Json::array(), {}},
    };
    for (auto& c : cases) {
        // Detect is switched on in each case to show that given chapters win over it, even an
        // empty list.
        Json answer = ok("set_chapters", {{"take", "T"}, {"chapters", c.given}, {"detect", true}});
        EXPECT_EQ(chapters(), c.saved) << c.given.dump();
        EXPECT_EQ(answer, (Json{{"take", "T"}, {"chapters", quillora::mcp::transcript::chapters_json(c.saved)}}));
    }
    // Starts are rounded to two decimals for the answer only: 12.125 shows as 12.13 and 0.004 as
    // 0.0, and the order stays as given.
    EXPECT_EQ(quillora::mcp::transcript::chapters_json({{12.125, "x"}, {0.004, "y"}}),
              Json::parse(R"([{"start":12.13,"title":"x"},{"start":0.0,"title":"y"}])"));

    // Refusals write nothing.
    ok("set_chapters", {{"take", "T"}, {"chapters", Json::parse(R"([{"start":0,"title":"Kept"}])")}});
    const std::string before = test_support::read_text(dir / "transcript.json");
    // The first chapter is valid and the second has no start: one bad element refuses the whole
    // list.
    EXPECT_EQ(refused("set_chapters", {{"take", "T"}, {"chapters", Json::parse(R"([{"start":0,"title":"A"},{"title":"B"}])")}}),
              "each chapter has a start, in seconds");
    EXPECT_EQ(refused("set_chapters", {{"take", "T"}, {"chapters", Json::parse(R"([{"start":"0","title":"A"}])")}}),
              "start in element 1 of chapters should be a number such as 12.5, not \"0\". Nothing was saved: call the "
              "tool again with start in element 1 of chapters written that way.");
    // A title of blanks alone counts as missing.
    EXPECT_EQ(refused("set_chapters", {{"take", "T"}, {"chapters", Json::parse(R"([{"start":0,"title":" \n "}])")}}),
              "each chapter has a title");
    EXPECT_EQ(refused("set_chapters", {{"take", "T"}, {"chapters", Json::parse(R"([{"start":0,"title":7}])")}}),
              "title in element 1 of chapters should be a text in quotes, not 7. Nothing was saved: call the tool again "
              "with title in element 1 of chapters written that way.");
    EXPECT_EQ(test_support::read_text(dir / "transcript.json"), before);

    // Neither chapters nor detect: the chapters stay.
    EXPECT_EQ(ok("set_chapters", {{"take", "T"}})["chapters"], Json::parse(R"([{"start":0.0,"title":"Kept"}])"));
    // Detect on a short take finds none.
    EXPECT_EQ(ok("set_chapters", {{"take", "T"}, {"detect", true}})["chapters"], Json::array());
}

// Chapters whose file would be more than the reader takes are refused before anything is
// written: the transcript stays, for the tools and the window alike.
TEST(TranscriptTools, SetChaptersPastWhatCanBeReadBackIsRefused) {
    Setting s;
    auto dir = s.lib.take("T", project_of(200));
    ASSERT_TRUE(spoken().save(dir / "transcript.json"));
    const std::string before = test_support::read_text(dir / "transcript.json");
    Json chapters = Json::array();
    const std::string title(1'000'000, 'a');
    // 70 titles of 1,000,000 bytes make 70,000,000, past the 67,108,864 of 64 MiB. The starts run
    // from 0 to 138, inside the 200 seconds, so size is the only thing wrong.
    for (int i = 0; i < 70; ++i) chapters.push_back({{"start", i * 2}, {"title", title}});
    EXPECT_EQ(refused("set_chapters", {{"take", "T"}, {"chapters", std::move(chapters)}}),
              "can't save the transcript: the transcript would be larger than 64 MiB, more than can be opened again");
    EXPECT_EQ(test_support::read_text(dir / "transcript.json"), before);
    EXPECT_EQ(ok("get_transcript", {{"take", "T"}})["transcript"], spoken().text());
}

TEST(TranscriptTools, SetChaptersNamedByZuro) {
    Setting s;
    auto dir = s.lib.take("T", project_of(200));
    ASSERT_TRUE(spoken().save(dir / "transcript.json"));
    // The model's reply is a JSON list held in a string, with one title for each chapter in order.
    // The full stop of "Closing." is dropped, and the saved starts stay.
    s.gateway.answer({.body = Json{{"choices", {{{"message", {{"content", "[\"Opening\", \"Closing.\"]"}}}}}}}.dump()});
    Json answer = ok("set_chapters", {{"take", "T"}, {"name_with_ai", true}});
    EXPECT_EQ(answer["chapters"], Json::parse(R"([{"start":0.0,"title":"Opening"},{"start":12.13,"title":"Closing"}])"));
    s.gateway.answer({.status = 500, .body = "{}"});
    // An error body without a message leaves nothing after the colon.
    EXPECT_EQ(refused("set_chapters", {{"take", "T"}, {"chapters", Json::parse(R"([{"start":0,"title":"Only"}])")},
                                       {"name_with_ai", true}}),
              "zuro returned 500: ");
    EXPECT_EQ(Transcript::load(dir / "transcript.json")->chapters, (std::vector<Chapter>{{0, "Only"}}))
        << "the chapters given are saved before the naming";
}

TEST(TranscriptTools, SendToFennowayTheNewestCaptionedExport) {
    Setting s;
    test_support::FakePrograms fakes;
    test_support::TempFolder logs;
    fakes.add_recorder("fennoway", logs / "args");
    auto dir = s.lib.take("Demo", project_of(20));
    EXPECT_EQ(refused("send_to_fennoway", {{"take", "Demo"}}),
              "no export of this take has captions: export it with captions files or burned first");

    // "Demo a" comes first by path but was written earlier.
    for (const char* name : {"Demo b", "Demo a", "Demo c"}) {
        // An export sits in the library beside the take's folder, named after the take, and counts
        // as captioned here through an .srt of the same name.
        test_support::write_text(s.lib / (std::string(name) + ".mp4"), "v");
        if (std::string(name) != "Demo c") test_support::write_text(s.lib / (std::string(name) + ".srt"), "1\n");
    }
    auto now = fs::file_time_type::clock::now();
    fs::last_write_time(s.lib / "Demo a.mp4", now - std::chrono::hours(2));
    fs::last_write_time(s.lib / "Demo b.mp4", now - std::chrono::hours(1));
    fs::last_write_time(s.lib / "Demo c.mp4", now);  // newest, but without captions

    // A file of blanks alone is read as left out, so the tool picks the export itself.
    Json sent = ok("send_to_fennoway", {{"take", "Demo"}, {"file", "  "}});
    EXPECT_EQ(sent, (Json{{"note", "Fennoway's Repurpose window is open with the video and its transcript"},
                          {"sent", (s.lib / "Demo b.mp4").string()}}));
    auto handoff = test_support::read_text(s.config / "orvandel" / "handoff" / "fennoway-repurpose.json");
    // The title is the take's name, not "Demo b", the name of the file sent.
    EXPECT_NE(handoff.find("\"title\": \"Demo\""), std::string::npos) << handoff;

    // Of two as new, the first by path.
    fs::last_write_time(s.lib / "Demo a.mp4", now - std::chrono::hours(1));
    EXPECT_EQ(ok("send_to_fennoway", {{"take", "Demo"}})["sent"], (s.lib / "Demo a.mp4").string());

    EXPECT_EQ(refused("send_to_fennoway", {{"take", "Demo"}, {"file", "Demo a.mp4"}}),
              "file is the exported video's absolute path");
    // The length of 3 keeps the zero byte in the string. Read only up to that byte, the path would
    // be "Demo a.mp4", which exists; the refusal shows that the whole text is looked at.
    std::string cut = (s.lib / "Demo a.mp4").string() + std::string("\0.x", 3);
    EXPECT_EQ(refused("send_to_fennoway", {{"take", "Demo"}, {"file", cut}}), cut + " isn't there any more: export the take again.");
    EXPECT_EQ(refused("send_to_fennoway", {{"take", "Demo"}, {"file", (s.lib / "Demo c.mp4").string()}}),
              "Export the video with captions first: Fennoway drafts from its transcript.");
    // The blank before the path is trimmed, and the named file goes out although "Demo a" would be
    // picked without it.
    EXPECT_EQ(ok("send_to_fennoway", {{"take", "Demo"}, {"file", " " + (s.lib / "Demo b.mp4").string()}})["sent"],
              (s.lib / "Demo b.mp4").string());
    (void)dir;
}
