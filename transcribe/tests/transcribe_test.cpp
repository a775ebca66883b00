/*
 * Runs transcribe() and gateway::post against fake HTTP servers and checks both the requests they
 * receive and the result or error text that comes back. A typical Transcribe case scripts an
 * answer on a FakeGateway, points Options at that server through options_for, and starts a Job on
 * a sound file from files(). The answer has to be scripted before go() is called, because go()
 * blocks until the job has ended. The Gateway cases leave out sound and forms and call
 * gateway::post directly to try its time and size limits.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "base/testing/small_stack.h"
#include "base/testing/temp_folder.h"
#include "export/ffmpeg/ffmpeg.h"
#include "transcribe/multipart.h"
#include "transcribe/sound.h"
#include "transcribe/testing/fake_gateway.h"
#include "transcribe/transcribe.h"

using namespace quillora_transcribe;
using namespace std::chrono_literals;
using quillora_core::transcript::Speaker;
using test_support::Answer;
using transcribe_testing::FakeGateway;
namespace fs = std::filesystem;

namespace {

// Sound files made once per program, each only when a test asks for it (CTest runs every test
// in a program of its own).
struct Files {
    test_support::TempFolder dir;
    // Runs make only when the folder has no file of that name yet, so one name must stand for one
    // recipe: a different recipe under a used name would get the earlier file back.
    fs::path made(const char* name, const std::function<void(const fs::path&)>& make) const {
        const fs::path file = dir / name;
        if (!fs::exists(file)) make(file);
        return file;
    }
    fs::path tone() const {  // 3 s, one track
        return made("tone.wav", [](const fs::path& f) { transcribe_testing::make_tone(f, 3); });
    }
    fs::path two() const {  // 4 s, two tracks
        return made("two.mov", transcribe_testing::make_two_tracks);
    }
    fs::path silent_video() const {  // no sound track
        return made("v.mp4", [](const fs::path& f) {
            // The lavfi color source gives pictures only and no audio input is named, so ffmpeg
            // has no sound to write.
            transcribe_testing::make_media({"-f", "lavfi", "-i", "color=c=red:s=64x64:d=1", "-c:v", "mpeg4"}, f);
        });
    }
};
const Files& files() {
    static Files f;
    return f;
}

// Leaves language unset, so a job takes it from the answer unless the test sets one itself.
Options options_for(const FakeGateway& g) {
    return Options{.credential = "key-1", .region = "china", .gateway = g.server.base(),
                   .limits = {.connect = 5000ms, .stall = 2s}};
}

// Progress and the cancel flag outlast go(), so a test that reuses a Job after setting cancel must
// clear the flag first.
struct Job {
    Progress progress;
    std::atomic<bool> cancel{false};
    base::Result<quillora_core::transcript::Transcript> go(const fs::path& file, const Options& o) {
        return transcribe(file, o, progress, cancel);
    }
};

}  // namespace

TEST(Transcribe, ThePieceGoesOutAsTheMultipartFormByteForByte) {
    FakeGateway g;
    g.answer({.body = transcribe_testing::words_answer({{"hello", 0.5, 0.9}, {"world", 1.0, 1.4}}, "English")});
    Job run;
    auto t = run.go(files().tone(), options_for(g));
    ASSERT_TRUE(t) << t.error().text;

    auto ffmpeg = *quillora_export::ffmpeg();
    // Repeats the job's own decode and encode to get the MP3 it should have sent. The filter text
    // has to select the same samples as sound::source(0, 1), or the byte comparison below fails.
    auto samples = decode(ffmpeg, files().tone(), "[0:a:0]aresample=async=1:first_pts=0");
    ASSERT_TRUE(samples);
    auto mp3 = encode(ffmpeg, *samples);
    ASSERT_TRUE(mp3);
    // The boundary depends on the MP3's size and the process id. The job runs in this same
    // process, so the test arrives at the same one.
    const std::string boundary = multipart::boundary(mp3->size(), static_cast<uint64_t>(getpid()));
    const std::string expected = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\nchina\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\nverbose_json\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"timestamp_granularities[]\"\r\n\r\nword\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"timestamp_granularities[]\"\r\n\r\nsegment\r\n"
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"piece.mp3\"\r\n"
        "Content-Type: audio/mpeg\r\n\r\n" + *mp3 + "\r\n--" + boundary + "--\r\n";

    auto received = g.received();
    // Three seconds is far below the length of a full piece, so the whole tone goes in one
    // request.
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/v1/audio/transcriptions");
    EXPECT_EQ(r.body, expected);
    EXPECT_EQ(r.header("Authorization"), "Bearer key-1");
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    EXPECT_EQ(r.header("X-Client-App"), "tarnwick");
    EXPECT_EQ(r.header("X-Task"), "transcribe");
    EXPECT_FALSE(r.header("Expect")) << "the body goes at once";
    // The HTTP client may add headers of its own, so only the four names the job sets are kept.
    // Comparing them as a list also catches a repeated header or a changed order.
    std::vector<std::string> ours;
    for (auto& name : r.header_names())
        if (name == "Authorization" || name == "Content-Type" || name == "X-Client-App" || name == "X-Task") ours.push_back(name);
    EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Content-Type", "X-Client-App", "X-Task"}));

    EXPECT_EQ(t->model, "zuro china");
    EXPECT_EQ(t->language, "en");
    ASSERT_EQ(t->segments.size(), 1u);
    EXPECT_EQ(t->segments[0].text, "hello world");
    EXPECT_FALSE(t->segments[0].speaker) << "one track: no speakers";
    EXPECT_TRUE(t->chapters.empty());
    // The single piece ends at the last sample, so the share done is 1.0, which is stored as 1000.
    EXPECT_EQ(run.progress.permille.load(), 1000u);
}

// A message inside a JSON error body is quoted after the status, while a body that isn't JSON
// leaves the bare status. 404 and 405 share one sentence, with or without a body. The last case
// compares only a prefix, as the parser's own words follow it.
TEST(Transcribe, ErrorAnswersEndTheJobWithTheirOwnWords) {
    struct Case { Answer answer; const char* text; bool prefix; } cases[] = {
        {{.status = 500, .body = R"({"error":{"message":"busy"}})"}, "zuro returned 500: busy", false},
        {{.status = 500, .body = "Internal trouble"}, "zuro returned 500.", false},
        {{.status = 404, .body = "{}"}, "zuro doesn't transcribe yet in this region. Try again after the next update.", false},
        {{.status = 405}, "zuro doesn't transcribe yet in this region. Try again after the next update.", false},
        {{.status = 413}, "A piece of the recording was too large for zuro.", false},
        {{.status = 200, .body = "<html>"}, "zuro's transcript wasn't the JSON expected: ", true},
    };
    for (auto& c : cases) {
        FakeGateway g;
        g.answer(c.answer);
        Job run;
        auto t = run.go(files().tone(), options_for(g));
        ASSERT_FALSE(t) << c.text;
        if (c.prefix) EXPECT_TRUE(t.error().text.starts_with(c.text)) << t.error().text;
        else EXPECT_EQ(t.error().text, c.text);
    }
}

// A hostile gateway's answer of a million opening brackets, far under the read limit, ends the
// job with an error on a worker's small stack.
TEST(Transcribe, AMillionLevelsOfNestingEndTheJobWithAnError) {
    const std::string deep = test_support::deep_brackets();
    // With 200 the brackets are parsed as the transcript and the depth limit is reported. With 500
    // the same body goes to the error path, which has to fall back to the bare status.
    struct Case { int status; std::string error; } cases[] = {
        {200, "zuro's transcript wasn't the JSON expected: nesting deeper than 128 levels at line 1 column 130"},
        {500, "zuro returned 500."},
    };
    // Made out here so that creating the file doesn't run on the small stack.
    const fs::path tone = files().tone();
    for (auto& c : cases) {
        FakeGateway g;
        g.answer({.status = c.status, .body = deep});
        std::string error;
        test_support::on_small_stack([&] {
            Job run;
            auto t = run.go(tone, options_for(g));
            // An unexpected success becomes a text that matches neither case, so the comparison
            // outside the lambda fails. An ASSERT in here would leave only the lambda.
            error = t ? "transcribed" : t.error().text;
        });
        EXPECT_EQ(error, c.error) << c.status;
    }
}

TEST(Transcribe, AGivenLanguageGoesWithEveryPieceAndTheAnswersIsIgnored) {
    FakeGateway g;
    g.answer({.body = transcribe_testing::words_answer({{"bonjour", 0.2, 0.6}}, "English")});
    Job run;
    auto o = options_for(g);
    // Expected to be trimmed and lowercased to "fr". As a language is then already set, the
    // "English" in the answer is never consulted.
    o.language = " FR ";
    auto t = run.go(files().tone(), o);
    ASSERT_TRUE(t) << t.error().text;
    EXPECT_EQ(t->language, "fr");
    EXPECT_EQ(transcribe_testing::field(g.received().at(0).body, "language"), "fr");

    // Line breaks and dashes are multipart syntax, so this value must not reach the form. The
    // request count stays at the 1 left by the first run.
    o.language = "en\r\n--x";
    auto refused = run.go(files().tone(), o);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "language is a code like en or fr, not en\r\n--x");
    EXPECT_EQ(g.received().size(), 1u) << "refused before any work";
}

TEST(Transcribe, TwoTracksGiveSpeakersOnEverySegment) {
    FakeGateway g;
    // The answer names no speakers; they are added afterwards from the two tracks. The words are a
    // second apart and each ends a sentence, and the test expects a segment for each: 0.2 to 1.2 s
    // for You, 2.2 to 3.8 s for Guest.
    g.answer({.body = transcribe_testing::words_answer({{"Hi.", 0.2, 1.2}, {"Hello.", 2.2, 3.8}})});
    Job run;
    auto t = run.go(files().two(), options_for(g));
    ASSERT_TRUE(t) << t.error().text;
    ASSERT_EQ(t->segments.size(), 2u);
    EXPECT_EQ(t->segments[0].speaker, Speaker::You);
    EXPECT_EQ(t->segments[1].speaker, Speaker::Guest);
    EXPECT_TRUE(t->has_speakers());
}

TEST(Transcribe, NothingIsSentWhenNothingCanBe) {
    Job run;
    // The address only has to pass the check made at the start, since the missing sound track ends
    // the job before anything is posted.
    auto no_sound = run.go(files().silent_video(), Options{.region = "china", .gateway = "http://127.0.0.1:1"});
    ASSERT_FALSE(no_sound);
    EXPECT_EQ(no_sound.error().text, files().silent_video().string() + " has no sound to transcribe.");

    FakeGateway g;
    // None of these is plain HTTP to this machine: another host, another scheme, "localhost" as
    // the user name before the @, and a longer host name that merely begins with 127.0.0.1.
    for (std::string address : {"http://10.0.0.7:8080", "ftp://127.0.0.1", "http://localhost@zuro.example",
                                "http://127.0.0.1.evil.example"}) {
        auto o = options_for(g);
        o.gateway = address;
        auto t = run.go(files().tone(), o);
        ASSERT_FALSE(t) << address;
        EXPECT_TRUE(t.error().text.starts_with("zuro is unreachable: ")) << t.error().text;
    }
    // Set before the job starts, so the check ahead of the first piece stops it. The empty list
    // below covers the refused addresses as well as this run.
    run.cancel = true;
    auto cancelled = run.go(files().tone(), options_for(g));
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text, "Cancelled");
    EXPECT_TRUE(g.received().empty());

    // Left set, the flag would end the job as cancelled before it tried the closed port.
    run.cancel = false;
    auto o = options_for(g);
    o.gateway = "http://127.0.0.1:" + std::to_string(test_support::closed_port());
    auto refused = run.go(files().tone(), o);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text.starts_with("zuro is unreachable: ")) << refused.error().text;
}

TEST(Gateway, AStalledGatewayFailsWithinTheLimit) {
    FakeGateway g;
    g.answer({.body = "{}", .delay = 60s});
    gateway::Access access{g.server.base(), "k", {.connect = 5000ms, .stall = 1s}};
    const auto began = std::chrono::steady_clock::now();
    // curl judges the speed over its last few seconds, so the upload counts for a while.
    auto answer = gateway::post(access, "/v1/audio/transcriptions", {}, std::string(50000, 'x'), 100);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().text.starts_with("zuro is unreachable: ")) << answer.error().text;
    // Half of the server's 60 s delay, so a pass can't come from having waited for the answer,
    // with ample room above the 1 s stall limit.
    EXPECT_LT(took, 30s);
}

TEST(Gateway, ATricklingGatewayFailsAtTheWholeLimit) {
    FakeGateway g;
    // Two bytes a second keep the stall rule quiet for ever.
    g.answer({.body = std::string(200, ' ') + "{}", .trickle = 500ms});
    gateway::Access access{g.server.base(), "k", {.connect = 5000ms, .stall = 1s, .whole = 3000ms}};
    const auto began = std::chrono::steady_clock::now();
    auto answer = gateway::post(access, "/v1/audio/transcriptions", {}, "x", 1000);
    const auto took = std::chrono::steady_clock::now() - began;
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().text.starts_with("zuro is unreachable: ")) << answer.error().text;
    EXPECT_LT(took, 60s);
}

TEST(Gateway, ALongAnswerIsCutAtTheReadLimit) {
    test_support::HttpServer server([](const test_support::Received&) { return Answer{.status = 201, .body = "abcdefgh"}; });
    gateway::Access access{server.base(), "k", {}};
    // Below, at and above the eight bytes of the answer: 3 gives "abc", while 8 and 100 give all
    // of it. A cut answer still counts as a success, and the status comes back unjudged.
    for (size_t limit : {3u, 8u, 100u}) {
        auto a = gateway::post(access, "/x", {}, "body", limit);
        ASSERT_TRUE(a) << a.error().text;
        EXPECT_EQ(a->status, 201);
        EXPECT_EQ(a->body, std::string("abcdefgh").substr(0, limit));
    }
}
