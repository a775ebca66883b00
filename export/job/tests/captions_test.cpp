/*
 * Runs whole exports of small generated takes and checks what captions leave in the output folder:
 * subtitle and chapter files beside an MP4, captions drawn into the picture, or nothing. A test
 * typically builds a take with captioned_take() and make(), exports it, then compares the folder's
 * listing and the files' text with what the transcript gives for the project's timeline. Several
 * tests plant earlier output first, to show what a failure or a cancel leaves alone and what a
 * success clears away. Smaller tests cover has_filter() and the temporary folder that holds
 * captions.srt.
 */
#include "export/job/captions.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/testing/temp_folder.h"
#include "core/tests/vtt_validator.h"
#include "core/transcript.h"
#include "core/transcript_captions.h"
#include "export/job/export.h"
#include "export/tests/export_fixture.h"
#include "export/tests/export_probe.h"

namespace {

using namespace quillora_export;
namespace fs = std::filesystem;
namespace tr = quillora_core::transcript;
using export_fixture::Recording;
using test_support::ScopedEnv;
using test_support::TempFolder;

const std::string no_transcript = "The take has no transcript yet: transcribe it before exporting captions.";

// The parent folders are created first, as one test puts its script several levels deep. Without
// the owner's execute bit the script couldn't be started by its path.
void write_script(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    test_support::write_text(file, "#!/bin/sh\n" + body);
    fs::permissions(file, fs::perms::owner_all);
}

// The real ffmpeg's absolute path, for stand-ins that hand it their arguments.
std::string real_ffmpeg() {
    auto done = base::process::run({.argv = {"sh", "-c", "command -v ffmpeg"}});
    // A shell that couldn't be run gives an empty path, as does an ffmpeg that isn't found; the
    // caller asserts against that before the path goes into a script.
    std::string path = done ? done->output : "";
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return path;
}

// Each script ignores its arguments and prints a listing of its own, so a case depends on the
// parsing alone. The name must be the whole second word, which rules out "subtitlesx". The exit
// status doesn't count, but text on the error output isn't read as part of the listing.
TEST(HasFilter, ReadsTheSecondWordOfEachLineOfTheListing) {
    struct Case {
        const char* what;
        std::string script;
        bool expected;
    } cases[] = {
        {"listed", "printf ' ... ass   V->V  Render ASS\\n ... subtitles   V->V  Render text\\n'", true},
        {"name first", "printf 'subtitles V->V Render text\\n'", false},
        {"line ends CRLF", "printf ' T.C subtitles V->V\\r\\n'", true},
        {"last line without end", "printf ' ... subtitles'", true},
        {"exit status 1", "printf ' ... subtitles V->V\\n'; exit 1", true},
        {"only on the error output", "printf ' ... subtitles V->V\\n' >&2", false},
        {"other filters only", "printf ' ... scale V->V\\n ... subtitlesx V->V\\n'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        write_script(folder / "ffmpeg", c.script + "\n");
        EXPECT_EQ(has_filter(folder / "ffmpeg"), c.expected);
    }
    TempFolder folder;
    EXPECT_FALSE(has_filter(folder / "no-such-ffmpeg"));
}

// A take whose transcript speaks from 1 s on, every 2 s; a recording of `seconds`.
struct CaptionedTake {
    Recording recording;
    quillora_core::project::Project project;
    tr::Transcript transcript;
};

// Builds the take in memory; make() writes it. The chapters start at 0, 12 and 23 s, so three of
// them need a recording longer than 23 s.
CaptionedTake captioned_take(double seconds, size_t chapters, std::string picture = "testsrc2") {
    CaptionedTake t{.recording = {.width = 160, .height = 90, .seconds = seconds, .fps = 10, .picture = picture},
                    .project = {},
                    .transcript = {}};
    t.project = export_fixture::plain_project(t.recording);
    t.transcript.language = "en";
    // A segment is added only if its 1.5 s end within the recording. For 24 s the starts are 1, 3
    // and so on to 21, which makes 11 segments; 3 s gives the single one from 1 to 2.5 s, and 2 s
    // gives none.
    for (double at = 1; at + 1.5 <= seconds; at += 2)
        t.transcript.segments.push_back({.start = at, .end = at + 1.5, .text = "LINE " + std::to_string(int(at))});
    for (size_t i = 0; i < chapters; ++i)
        t.transcript.chapters.push_back({.start = i == 0 ? 0.0 : i == 1 ? 12.0 : 23.0, .title = "Part " + std::to_string(i + 1)});
    return t;
}

bool make(const fs::path& take, const CaptionedTake& t) {
    return export_fixture::make_take(take, t.recording, t.project) && t.transcript.save(take / "transcript.json");
}

Result<void> export_to(const fs::path& take, const fs::path& out, Settings settings) {
    Progress progress;
    std::atomic<bool> cancel{false};
    return export_video(take, out, settings, progress, cancel);
}

// Files of the folder other than the take.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != "Take") names.push_back(e.path().filename().string());
    // directory_iterator promises no order, so the names are sorted to match a fixed list. Sorting
    // is by byte, which puts "Demo.vtt" before "config" and "tmp".
    std::sort(names.begin(), names.end());
    return names;
}

using Names = std::vector<std::string>;

TEST(ExportCaptions, FilesBesideTheVideoInVideoTime) {
    TempFolder folder;
    auto t = captioned_take(24, 3);
    // The cut overlaps the end of the segment from 3 to 4.5 s and the start of the one from 5 to
    // 6.5 s. The next, from 7 s, then starts at 7 - 1.5 = 5.5 s in the video.
    t.project.removed = {{4.0, 5.5}};
    ASSERT_TRUE(make(folder / "Take", t));
    auto done = export_to(folder / "Take", folder / "Demo.mp4", {.width = 160, .fps = 5, .captions = Captions::Files});
    ASSERT_TRUE(done) << text(done.error());
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.chapters.txt", "Demo.mp4", "Demo.srt", "Demo.vtt"}));

    const auto timeline = t.project.timeline();
    // The expected text comes from the same functions on the same timeline, so these comparisons
    // show that the export hands over the right cues. Whether the formats are right is left to
    // ffmpeg and the WebVTT parser below.
    const auto segments = t.transcript.in_video(timeline, 1);
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(test_support::read_text(folder / "Demo.srt"), tr::srt(segments));
    EXPECT_EQ(test_support::read_text(folder / "Demo.vtt"), tr::vtt(segments));
    EXPECT_EQ(test_support::read_text(folder / "Demo.chapters.txt"),
              tr::youtube_chapters(t.transcript.chapters_in_video(timeline, 1)));
    // The cue after the removed part starts 1.5 s earlier than in the recording.
    EXPECT_NE(test_support::read_text(folder / "Demo.vtt").find("00:00:05.500 -->"), std::string::npos);

    // ffmpeg reads the SubRip file back to the same text.
    auto back = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", (folder / "Demo.srt").string(),
                                             "-f", "srt", "-"}});
    ASSERT_TRUE(back && back->ok());
    EXPECT_EQ(back->output, tr::srt(segments));
    auto vtt = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", (folder / "Demo.vtt").string(),
                                            "-f", "srt", "-"}});
    ASSERT_TRUE(vtt && vtt->ok()) << (vtt ? vtt->error : "");
    EXPECT_EQ(vtt->output, tr::srt(segments));

    // The W3C parser reads the WebVTT file without errors, its cues in video time.
    ASSERT_TRUE(vtt_validator::available()) << "node and npm are needed (make setup installs them)";
    const fs::path validators = vtt_validator::prepared(QUILLORA_EXPORT_BUILD_DIR);
    // An assertion that fails inside a called function leaves only that function, so failures
    // recorded so far have to be looked for here before node is started on the prepared folder.
    if (HasFailure()) return;
    auto parsed = base::process::run({.argv = {"node", (validators / "validate_vtt.js").string(), (folder / "Demo.vtt").string()},
                                      .timeout = std::chrono::seconds(60)});
    ASSERT_TRUE(parsed) << parsed.error().text;
    EXPECT_TRUE(parsed->ok()) << parsed->output << parsed->error;
    // Only the first line is taken as JSON; without a line end find() gives npos and the whole
    // output is parsed. The last argument turns exceptions off, so bad JSON gives a discarded
    // value, which the is_object() check then reports.
    auto tree = nlohmann::json::parse(parsed->output.substr(0, parsed->output.find('\n')), nullptr, false);
    ASSERT_TRUE(tree.is_object()) << parsed->output;
    EXPECT_TRUE(tree["errors"].empty()) << parsed->output;
    ASSERT_EQ(tree["cues"].size(), segments.size());
    for (size_t i = 0; i < segments.size(); ++i) {
        // WebVTT times have three decimals, so rounding alone can move a time by half a
        // millisecond, which is the tolerance.
        EXPECT_NEAR(tree["cues"][i]["start"].get<double>(), segments[i].start, 0.0005);
        EXPECT_NEAR(tree["cues"][i]["end"].get<double>(), segments[i].end, 0.0005);
        EXPECT_EQ(tree["cues"][i]["text"].get<std::string>(), segments[i].text);
    }
}

TEST(ExportCaptions, TwoChaptersGiveNoChapterListAndReplaceAnEarlierOne) {
    TempFolder folder;
    auto t = captioned_take(24, 2);
    ASSERT_TRUE(make(folder / "Take", t));
    test_support::write_text(folder / "Demo.chapters.txt", "0:00 Old\n");
    auto done = export_to(folder / "Take", folder / "Demo.mp4", {.width = 160, .fps = 5, .captions = Captions::Files});
    ASSERT_TRUE(done) << text(done.error());
    // The earlier list is not this video's: it goes.
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4", "Demo.srt", "Demo.vtt"}));
}

// The three inputs are no file at all, a readable transcript without segments, and broken JSON;
// each must end in the same message. Both caption modes run in one folder in turn, so files left
// by the first would also show in the second.
TEST(ExportCaptions, NoUsableTranscriptFailsAndLeavesAnEarlierVideoAlone) {
    for (const char* transcript : {"", "{\"language\":\"en\",\"model\":\"m\",\"segments\":[]}", "{damaged"}) {
        SCOPED_TRACE(transcript);
        TempFolder folder;
        auto t = captioned_take(3, 0);
        // make() would save the good transcript, so the take is made without it.
        ASSERT_TRUE(export_fixture::make_take(folder / "Take", t.recording, t.project));
        if (*transcript) test_support::write_text(folder / "Take" / "transcript.json", transcript);
        for (const char* name : {"Demo.mp4", "Demo.srt", "Demo.vtt"})
            test_support::write_text(folder / name, std::string("earlier ") + name);
        for (Captions captions : {Captions::Files, Captions::Burned}) {
            auto done = export_to(folder / "Take", folder / "Demo.mp4", {.width = 160, .fps = 5, .captions = captions});
            ASSERT_FALSE(done);
            EXPECT_EQ(text(done.error()), no_transcript);
            EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4", "Demo.srt", "Demo.vtt"}));
            for (const char* name : {"Demo.mp4", "Demo.srt", "Demo.vtt"})
                EXPECT_EQ(test_support::read_text(folder / name), std::string("earlier ") + name);
        }
    }
}

// A damaged transcript may stop only an export that uses it. The GIF asks for burned captions and
// still succeeds; the MP4 leaves the captions setting at its default and succeeds too.
TEST(ExportCaptions, DamagedTranscriptFailsNeitherAPlainMp4NorACaptionedGif) {
    TempFolder folder;
    auto t = captioned_take(2, 0);
    ASSERT_TRUE(export_fixture::make_take(folder / "Take", t.recording, t.project));
    test_support::write_text(folder / "Take" / "transcript.json", "{damaged");
    test_support::write_text(folder / "Demo.srt", "the MP4's captions");
    auto gif = export_to(folder / "Take", folder / "Demo.gif",
                         {.width = 160, .fps = 5, .captions = Captions::Burned, .format = Format::Gif});
    ASSERT_TRUE(gif) << text(gif.error());
    // A GIF's caption paths are its MP4's: they stay as they were.
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.gif", "Demo.srt"}));
    EXPECT_EQ(test_support::read_text(folder / "Demo.srt"), "the MP4's captions");
    auto mp4 = export_to(folder / "Take", folder / "Other.mp4", {.width = 160, .fps = 5});
    ASSERT_TRUE(mp4) << text(mp4.error());
}

TEST(ExportCaptions, CaptionsOffOverACaptionedVideoRemovesItsCaptionFiles) {
    TempFolder folder;
    auto t = captioned_take(3, 0);
    ASSERT_TRUE(make(folder / "Take", t));
    ASSERT_TRUE(export_to(folder / "Take", folder / "Demo.mp4", {.width = 160, .fps = 5, .captions = Captions::Files}));
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4", "Demo.srt", "Demo.vtt"}));
    // A failing GIF of the same name touches none of them.
    test_support::write_text(folder / "Take" / "events.json", "");
    auto failing = t.project;
    failing.style.background = quillora_core::project::Image{"missing.png"};
    ASSERT_TRUE(failing.save(folder / "Take" / "project.json"));
    ASSERT_FALSE(export_to(folder / "Take", folder / "Demo.gif", {.width = 160, .fps = 5, .format = Format::Gif}));
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4", "Demo.srt", "Demo.vtt"}));
    // The good project has to be back before the last export, or that one would meet the missing
    // image too.
    ASSERT_TRUE(t.project.save(folder / "Take" / "project.json"));
    ASSERT_TRUE(export_to(folder / "Take", folder / "Demo.mp4", {.width = 160, .fps = 5}));
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4"}));
}

TEST(ExportCaptions, FfmpegWithoutLibassKeepsTheCaptionFilesAndEncodesNothing) {
    const std::string real = real_ffmpeg();
    ASSERT_FALSE(real.empty());
    TempFolder folder;
    auto t = captioned_take(3, 0);
    ASSERT_TRUE(make(folder / "Take", t));
    test_support::write_text(folder / "Demo.mp4", "earlier video");
    const fs::path log = folder / "config" / "runs.log";
    // Lists its filters without "subtitles"; notes every other run and hands it to the real one.
    write_script(folder / "config" / "Tarnwick" / "tools" / "ffmpeg",
                 "for a in \"$@\"; do [ \"$a\" = -filters ] && { printf ' ... scale V->V\\n'; exit 0; }; done\n"
                 "printf '%s\\n' \"$*\" >> '" + log.string() + "'\nexec '" + real + "' \"$@\"\n");
    // Set only after make(), so that making the take can't go through the script and add to the
    // log.
    ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
    auto done = export_to(folder / "Take", folder / "Demo.mp4", {.width = 160, .fps = 5, .captions = Captions::Burned});
    ASSERT_FALSE(done);
    EXPECT_EQ(text(done.error()),
              "This ffmpeg can't draw captions (it was built without libass). The caption files were written.");
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4", "Demo.srt", "Demo.vtt", "config"}));
    EXPECT_EQ(test_support::read_text(folder / "Demo.mp4"), "earlier video");
    EXPECT_EQ(test_support::read_text(folder / "Demo.srt"), tr::srt(t.transcript.in_video(t.project.timeline(), 1)));
    // No decoder nor encoder ran: only the short listing of the recording, if any.
    const std::string runs = fs::exists(log) ? test_support::read_text(log) : "";
    // The word rawvideo in a logged line is taken as the sign of a run that decodes or encodes
    // frames.
    EXPECT_EQ(runs.find("rawvideo"), std::string::npos) << runs;
}

// The largest range of one colour channel over the RGB pixels from `from` to `to`.
int channel_spread(const std::vector<uint8_t>& a, size_t from, size_t to) {
    // Each channel is measured by itself, so a flat colour gives 0 however far apart its red,
    // green and blue are. Pixels (10, 20, 30) and (12, 20, 35) have ranges 2, 0 and 5, so the
    // result is 5. An empty range gives 0.
    int most = 0;
    for (size_t c = 0; c < 3; ++c) {
        int lo = 255, hi = 0;
        for (size_t i = from + c; i < to; i += 3) lo = std::min<int>(lo, a[i]), hi = std::max<int>(hi, a[i]);
        most = std::max(most, hi - lo);
    }
    return most;
}

int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t from, size_t to) {
    int most = 0;
    for (size_t i = from; i < to; ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

TEST(ExportCaptions, BurnedCaptionsChangeOnlyThePixelsTheyCover) {
    TempFolder folder;
    fs::create_directories(folder / "tmp");
    ScopedEnv tmp("TMPDIR", (folder / "tmp").string());
    // One flat colour, so that differences between the two videos come from the captions and small
    // encoding losses, not from a pattern.
    auto t = captioned_take(4, 0, "color=c=0x3050a0");
    t.recording.width = 320;
    t.recording.height = 180;
    // The project is made from the recording, so it is built again after the size changed from
    // 160x90.
    t.project = export_fixture::plain_project(t.recording);
    t.transcript.segments = {{.start = 1, .end = 3, .text = "HELLO WORLD"}};
    ASSERT_TRUE(make(folder / "Take", t));
    const Settings files{.width = 320, .fps = 10, .captions = Captions::Files, .muted = true};
    auto burned_settings = files;
    burned_settings.captions = Captions::Burned;
    ASSERT_TRUE(export_to(folder / "Take", folder / "Files.mp4", files));
    auto done = export_to(folder / "Take", folder / "Burned.mp4", burned_settings);
    ASSERT_TRUE(done) << text(done.error());
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));

    // Byte offsets in a 320x180 picture with 3 bytes a pixel: a row is 960, the picture 172800,
    // and `bottom` is 138240, where the lowest 36 rows begin.
    const size_t row = 320 * 3, size = row * 180, bottom = row * 144;
    // Frame 20 at 10 frames a second is 2 s in, the middle of the cue from 1 to 3 s.
    const auto plain_in = export_probe::rgb_frame(folder / "Files.mp4", 20);
    const auto burned_in = export_probe::rgb_frame(folder / "Burned.mp4", 20);
    ASSERT_EQ(plain_in.size(), size);
    ASSERT_EQ(burned_in.size(), size);
    EXPECT_LE(channel_spread(plain_in, bottom, size), 3);
    size_t white = 0, dark = 0;
    for (size_t i = bottom; i < size; i += 3) {
        // Text is bright in all three channels. The background's blue is 0xa0 = 160, so the
        // background can't reach 200 by itself, and a pixel counts as box only when its blue fell
        // by more than 40.
        if (burned_in[i] >= 200 && burned_in[i + 1] >= 200 && burned_in[i + 2] >= 200) ++white;
        // The box darkens the blue background under it.
        if (burned_in[i + 2] + 40 < plain_in[i + 2]) ++dark;
    }
    EXPECT_GE(white, 50u);
    EXPECT_GE(dark, 50u);
    EXPECT_LE(largest_difference(plain_in, burned_in, 0, row * 90), 3);

    // Frame 5 is 0.5 s in, before the cue starts at 1 s, so here the whole picture has to match.
    const auto plain_out = export_probe::rgb_frame(folder / "Files.mp4", 5);
    const auto burned_out = export_probe::rgb_frame(folder / "Burned.mp4", 5);
    ASSERT_EQ(burned_out.size(), size);
    EXPECT_LE(largest_difference(plain_out, burned_out, 0, size), 3);
}

// 20 s at 10 frames a second make 200 frames; the cancel comes once 30 are done, well inside the
// work.
TEST(ExportCaptions, CancelWhileBurningLeavesTheEarlierVideoAndNothingHidden) {
    TempFolder folder;
    fs::create_directories(folder / "tmp");
    ScopedEnv tmp("TMPDIR", (folder / "tmp").string());
    auto t = captioned_take(20, 0);
    ASSERT_TRUE(make(folder / "Take", t));
    for (const char* name : {"Demo.mp4", "Demo.srt", "Demo.vtt"})
        test_support::write_text(folder / name, std::string("earlier ") + name);
    Progress progress;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    // The watcher also ends when `finished` is set. Without that, an export that fails before its
    // 30th frame would leave it spinning, and join() would never return.
    std::thread watcher([&] {
        while (!finished.load() && progress.done.load() < 30) std::this_thread::yield();
        cancel.store(true);
    });
    auto done = export_video(folder / "Take", folder / "Demo.mp4",
                             {.width = 160, .fps = 10, .captions = Captions::Burned, .muted = true}, progress, cancel);
    finished.store(true);
    watcher.join();
    ASSERT_FALSE(done);
    EXPECT_TRUE(is_cancelled(done.error())) << text(done.error());
    EXPECT_EQ(names_in(folder.path), (Names{"Demo.mp4", "Demo.srt", "Demo.vtt", "tmp"}));
    for (const char* name : {"Demo.mp4", "Demo.srt", "Demo.vtt"})
        EXPECT_EQ(test_support::read_text(folder / name), std::string("earlier ") + name);
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

TEST(CaptionsFolder, IsNewAndPrivateEachTimeAndGoesWithItsValue) {
    TempFolder folder;
    ScopedEnv tmp("TMPDIR", folder.path.string());
    fs::path first_path;
    {
        // The inner block ends the life of both values, which is what removes their folders.
        CaptionsFolder first, second;
        ASSERT_TRUE(make_captions_folder(first, "one"));
        ASSERT_TRUE(make_captions_folder(second, "two"));
        first_path = first.path;
        EXPECT_NE(first.path, second.path);
        EXPECT_TRUE(first.path.filename().string().starts_with("quillora-captions-"));
        // Equality after the mask means read, write and execute for the owner and nothing for
        // group or others.
        EXPECT_EQ(fs::status(first.path).permissions() & fs::perms::all, fs::perms::owner_all);
        EXPECT_EQ(test_support::read_text(first.path / "captions.srt"), "one");
        EXPECT_EQ(test_support::read_text(second.path / "captions.srt"), "two");
    }
    EXPECT_FALSE(fs::exists(first_path));
    EXPECT_TRUE(fs::is_empty(folder.path));
}

}  // namespace
