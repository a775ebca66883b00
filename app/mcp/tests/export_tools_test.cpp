// The export tools: their refusals in order, before anything is read or run, and real exports of
// a short generated take, published to the shared library afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/mcp/call.h"
#include "app/mcp/export_tools.h"
#include "base/process.h"
#include "base/testing/fake_programs.h"
#include "desktop_kit/library/store.h"
#include "export/compact/export_mark.h"
#include "take_fixture.h"

namespace fs = std::filesystem;
using mcp_fixture::Json;
using mcp_fixture::refused;

namespace {

// A real recording of `seconds` with sound, and its project, in the library.
fs::path real_take(const mcp_fixture::Library& library, const std::string& name, int seconds) {
    const fs::path dir = library / name;
    fs::create_directories(dir);
    const std::string d = std::to_string(seconds);
    // A test picture of 320x180 at 30 frames a second with a 440 Hz tone, both of the same length.
    // `-nostdin` keeps ffmpeg from reading the test's own input.
    base::process::Command c{.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      "testsrc=size=320x180:rate=30:duration=" + d, "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264",
                                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                      (dir / "screen.mov").string()}};
    auto made = base::process::run(c);
    // EXPECT and not ASSERT, because gtest's ASSERTs can't be used in a function that returns a
    // value. The message tells apart a program that couldn't be run and one that ran and failed.
    EXPECT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
    // Size and duration repeat those given to ffmpeg above; they have to be changed together.
    auto project = quillora_core::project::Project::create(320, 180, {}, seconds);
    EXPECT_TRUE(project.save(dir / "project.json"));
    return dir;
}

double probed_seconds(const fs::path& video) {
    auto probe = base::process::run({.argv = {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                              "csv=p=0", video.string()}});
    // No video has a length of -1, so a failed probe fails the caller's comparison as well.
    if (!probe || !probe->ok()) return -1;
    return std::stod(probe->output);
}

}  // namespace

TEST(ExportTools, RefusalsComeInOrderBeforeAnythingRuns) {
    mcp_fixture::Library library;
    library.take("Demo", mcp_fixture::project_of(42));
    // Several rows break more than one rule to show which is told first: a GIF with size 1920.0
    // and `mute` is refused for the size. A missing format gets the same words as a wrong one, and
    // the name " .mp4 " is empty once its spaces and extension are taken off.
    struct Case { Json arguments; std::string text; } exports[] = {
        {{{"take", "Demo"}, {"format", "MP4"}}, "format is mp4 or gif"},
        {{{"take", "Demo"}}, "format is mp4 or gif"},
        {{{"take", "Demo"}, {"format", "gif"}, {"size", 1920}}, "size is one of [640, 960, 1280] for this format"},
        {{{"take", "Demo"}, {"format", "mp4"}, {"fps", 24}}, "fps is one of [30, 60] for this format"},
        {{{"take", "Demo"}, {"format", "gif"}, {"mute", true}}, "mute is for MP4: a GIF never has sound"},
        // 1920.0 and "1920" are no whole numbers: refused before any other check, never read as the default.
        {{{"take", "Demo"}, {"format", "gif"}, {"size", 1920.0}, {"mute", true}},
         "size should be a whole number such as 2, not 1920.0. Nothing was saved: call the tool again with size written that way."},
        {{{"take", "Demo"}, {"format", "gif"}, {"size", "1920"}, {"mute", true}},
         "size should be a whole number such as 2, not \"1920\". Nothing was saved: call the tool again with size written that way."},
        {{{"take", "Demo"}, {"format", "mp4"}, {"captions", "Files"}}, "captions is off, files or burned, not Files"},
        {{{"take", "Demo"}, {"format", "gif"}, {"captions", "files"}}, "captions are for MP4"},
        {{{"take", "Demo"}, {"format", "mp4"}, {"captions", "burned"}}, "the take has no transcript yet: call transcribe first"},
        {{{"take", "Demo"}, {"format", "mp4"}, {"name", " .mp4 "}}, "name is empty"},
        {{{"take", "Nope"}, {"format", "mp4"}}, "no take Nope (list_takes gives them)"},
    };
    for (const auto& c : exports) EXPECT_EQ(refused("export", c.arguments), c.text) << c.arguments.dump();

    // 0 to 0.3 s lies within the 42 s and is refused all the same, while 50 to 60 s is past the
    // end. The empty text for the aspect 4:3 stands for any refusal, whatever its words.
    struct Case clips[] = {
        {{{"take", "Demo"}, {"start", 0}, {"end", 0.3}}, "0\u20130.3 s isn't in the video, which is 42.0 s long"},
        {{{"take", "Demo"}, {"start", 50}, {"end", 60}}, "50\u201360 s isn't in the video, which is 42.0 s long"},
        {{{"take", "Demo"}, {"start", 1}, {"end", 5}, {"size", 640}}, "size is one of [1920, 2560, 3840]"},
        {{{"take", "Demo"}, {"start", 1}, {"end", 5}, {"aspect", "4:3"}}, ""},
        {{{"take", "Demo"}, {"start", 1}, {"end", 5}, {"captions", "burned"}},
         "the take has no transcript yet: call transcribe first, or captions off"},
        {{{"take", "Demo"}, {"start", 5}, {"end", 5}}, "start and end are seconds of the video, end after start"},
        {{{"take", "Demo"}, {"start", "1"}, {"end", 5}},
         "start should be a number such as 12.5, not \"1\". Nothing was saved: call the tool again with start written that way."},
        {Json::object(), "give take or video"},
    };
    for (const auto& c : clips) {
        std::string text = refused("export_clip", c.arguments);
        if (c.text.empty()) EXPECT_FALSE(text.empty()) << c.arguments.dump();
        else EXPECT_EQ(text, c.text) << c.arguments.dump();
    }

    // A damaged project is read only when it is needed: not for a range that is wrong already.
    test_support::write_text(library / "Demo" / "project.json", "{");
    EXPECT_EQ(refused("export_clip", {{"take", "Demo"}, {"start", 3}, {"end", 3}}),
              "start and end are seconds of the video, end after start");
    // Here the range is right, so the project has to be read, and the refusal speaks of it.
    EXPECT_NE(refused("export_clip", {{"take", "Demo"}, {"start", 1}, {"end", 3}}).find("project"), std::string::npos);
    // None of the refused calls may leave a video behind under the take's name.
    EXPECT_FALSE(fs::exists(library / "Demo.mp4"));
}

TEST(ExportTools, SizeInMegabytesHasOneDecimal) {
    // A megabyte is 1,000,000 bytes and halves round up: 50,000 bytes are 0.05 and give 0.1, one
    // byte less gives 0.0, and 150,000 give 0.2.
    struct { uintmax_t bytes; double mb; } cases[] = {
        {50'000, 0.1}, {49'999, 0.0}, {1'234'567, 1.2}, {0, 0.0}, {150'000, 0.2}, {1'000'000'000, 1000.0}};
    for (auto c : cases) EXPECT_DOUBLE_EQ(quillora::mcp::exporting::size_mb(c.bytes), c.mb) << c.bytes;
}

TEST(ExportTools, ExportsATakeAndAClipAndPublishesTheTake) {
    mcp_fixture::Library library;
    test_support::TempFolder shared;
    // Set before the first export, so that publishing goes to a temporary library and not to the
    // one of the person running the tests.
    test_support::ScopedEnv shared_env("ORVANDEL_LIBRARY", shared.path.string());
    const fs::path take = real_take(library, "Demo", 6);
    const std::string project_before = test_support::read_text(take / "project.json");

    // The take is given by its full path here, not by its name, and the file name without an
    // extension.
    auto exported = quillora::mcp::call("export", {{"take", take.string()}, {"format", "mp4"}, {"name", "Demo whole"}});
    ASSERT_TRUE(exported) << exported.error().text;
    const fs::path video = library / "Demo whole.mp4";
    EXPECT_EQ((*exported)["file"], video.string());
    EXPECT_FALSE(exported->contains("captions"));
    EXPECT_TRUE((*exported)["took_secs"].is_number_integer());
    // Worked out again from the file on disk, so the answer must describe the finished video.
    EXPECT_DOUBLE_EQ((*exported)["size_mb"].get<double>(), quillora::mcp::exporting::size_mb(fs::file_size(video)));
    // Encoded video and sound seldom end at exactly the same instant, hence the tolerance.
    EXPECT_NEAR(probed_seconds(video), 6.0, 0.2);

    // The shared library knows the take by this prefix and the full path of its folder.
    auto item = desktop_kit::library::get("quillora:" + take.string());
    ASSERT_TRUE(item) << "the exported take is published";
    EXPECT_EQ(item->status, desktop_kit::library::Status::Ready);

    // Only the video names the take; the clip's range is past the end and is clamped.
    auto clip = quillora::mcp::call("export_clip", {{"video", video.string()}, {"start", 1}, {"end", 30.26}, {"aspect", "1:1"}});
    ASSERT_TRUE(clip) << clip.error().text;
    EXPECT_EQ((*clip)["take"], "Demo");
    // This is the length asked for, 30.26 - 1 = 29.26, rounded to one decimal. The file itself is
    // shorter: the take ends at 6 s, so the probe below finds about 5 s.
    EXPECT_DOUBLE_EQ((*clip)["seconds"].get<double>(), 29.3);
    const std::string file = (*clip)["file"];
    // Only the beginning is compared, as the name goes on after the aspect. The times are rounded
    // like the length, 30.26 to 30.3.
    EXPECT_TRUE(fs::path(file).filename().string().starts_with("Demo clip 1.0s-30.3s 1080p 30fps 1x1 ")) << file;
    EXPECT_NEAR(probed_seconds(file), 5.0, 0.2);
    // Neither the export nor the clip with its own aspect may change the take's project.
    EXPECT_EQ(test_support::read_text(take / "project.json"), project_before);
}

TEST(ExportTools, AnExportHoldsTheMarkThatStopsACompaction) {
    mcp_fixture::Library library;
    test_support::TempFolder shared;
    test_support::ScopedEnv shared_env("ORVANDEL_LIBRARY", shared.path.string());
    // Made before the fake ffmpeg is in place, so the run that generates the recording isn't noted
    // among those of the export.
    const fs::path take = real_take(library, "Demo", 2);
    test_support::TempFolder config;
    test_support::ScopedEnv xdg("XDG_CONFIG_HOME", config.path.string());
    fs::create_directories(config / "Tarnwick");  // the window made its data folder
    const fs::path mark = config / "Tarnwick" / "exporting.lock", runs = config / "runs.log";
    // Looked up before the fake is added; otherwise the script could end up handing over to
    // itself.
    const auto real = base::process::find_program("ffmpeg");
    ASSERT_TRUE(real);
    // Every ffmpeg run notes whether it finds the mark held: flock answers 1 when the exclusive
    // lock can't be had, 0 when it can. Then it hands over to the real one.
    test_support::FakePrograms fakes;
    // The status of flock is written down before `exec`, which replaces the shell and passes on
    // the arguments unchanged. The export therefore gets ffmpeg's real output and exit status.
    fakes.add("ffmpeg", "flock -n -x '" + mark.string() + "' true; echo $? >> '" + runs.string() + "'\nexec '" +
                            real->string() + "' \"$@\"\n");

    auto exported = quillora::mcp::call("export", {{"take", take.string()}, {"format", "mp4"}, {"name", "Marked"}});
    ASSERT_TRUE(exported) << exported.error().text;
    const std::string noted = test_support::read_text(runs);
    // Without this the next check would pass on an empty file, that is, if the fake had never been
    // run.
    EXPECT_FALSE(noted.empty());
    // Only lines of 1 may be there. A 0 means that the mark was free during a run, and another
    // digit that flock itself failed, for instance because it couldn't open the file.
    EXPECT_EQ(noted.find_first_not_of("1\n"), std::string::npos) << "runs that found it free (0) or failed:\n" << noted;
    // The mark must be free again afterwards, or it would go on stopping compactions with no
    // export running.
    EXPECT_FALSE(quillora_export::export_mark::held(mark)) << "the export let it go";
}
