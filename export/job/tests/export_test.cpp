/*
 * Exports generated recordings with the real ffmpeg and probes the results for codec, size, rate,
 * frame count, colours and sound. Many tests go through export_of(), which writes a take into a
 * temporary folder and exports it beside the take; leftovers() then shows whether a working file
 * remained. The expected counts follow one rule: the seconds left after the cuts, divided by the
 * speed, times the output's frame rate. The ExportArgs tests export nothing and check the argument
 * lists made for ffmpeg. The last tests watch which paths ffmpeg is given and try names as long as
 * the file system allows.
 */
#include "export/job/export.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "export/pump/decode.h"
#include "export/pump/encode.h"
#include "export/tests/export_fixture.h"
#include "export/tests/export_probe.h"

namespace {

using namespace quillora_export;
namespace fs = std::filesystem;
using export_fixture::Recording;
using test_support::TempFolder;

struct Exported {
    Result<void> result;
    fs::path file;
};

// Makes the take and exports it in one go, without ever cancelling. The take must be checked with
// EXPECT here, since a GoogleTest ASSERT can't be used in a function that returns a value; a take
// that couldn't be made is recorded as a failure and the export is still tried.
Exported export_of(const TempFolder& folder, const Recording& r, const quillora_core::project::Project& project,
                   const Settings& settings, const std::string& name = "Take.mp4") {
    const fs::path take = folder / "Take";
    EXPECT_TRUE(export_fixture::make_take(take, r, project));
    Progress progress;
    std::atomic<bool> cancel{false};
    const fs::path out = folder / name;
    return {export_video(take, out, settings, progress, cancel), out};
}

// Files in the folder other than the take, to show that nothing was left behind.
std::vector<std::string> leftovers(const TempFolder& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder.path))
        if (e.path().filename() != "Take") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The recording lasts 2 s, so 30 frames a second give 60. Removing 0.5 s leaves 1.5 s and 45
// frames, twice the speed leaves 1 s and 30, and 60 frames a second give 120. The rate is compared
// as the fraction that ffprobe prints.
TEST(Export, Mp4FrameCountsFollowCutsSpeedAndRate) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> removed;
        double speed;
        uint32_t fps;
        const char* frames;
        const char* rate;
    } cases[] = {
        {"whole take", {}, 1, 30, "60", "30/1"},
        {"0.5 s removed", {{0.5, 1.0}}, 1, 30, "45", "30/1"},
        {"twice the speed", {}, 2, 30, "30", "30/1"},
        {"60 frames a second", {}, 1, 60, "120", "60/1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Recording r{.width = 320, .height = 180, .seconds = 2};
        auto project = export_fixture::plain_project(r);
        project.removed = c.removed;
        project.speed = c.speed;
        auto e = export_of(folder, r, project, {.width = 320, .fps = c.fps, .muted = true});
        ASSERT_TRUE(e.result) << text(e.result.error());
        auto v = export_probe::stream(e.file, "v");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["width"], "320");
        EXPECT_EQ(v["height"], "180");
        EXPECT_EQ(v["r_frame_rate"], c.rate);
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["nb_read_frames"], c.frames);
        EXPECT_TRUE(export_probe::stream(e.file, "a").empty());
        // The finished video must be alone beside the take: a working file under another name
        // would show up here.
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{"Take.mp4"});
    }
}

// Ten seconds of a full-size recording exported with one of several settings: a test of its
// own each, so each slow export of a loaded machine has the whole time limit.
struct FullHdCase {
    const char* what;  // the test's name
    std::vector<std::pair<double, double>> removed;
    double speed;
    Settings settings;
    const char* codec;
    const char* width;
    const char* height;
    const char* rate;  // none for a GIF, whose rate ffprobe reads from frame delays
    uint64_t frames;
};

// GoogleTest finds this function through the type's namespace and prints the case's name with a
// failure; without it the message would show the struct's raw bytes.
void PrintTo(const FullHdCase& c, std::ostream* out) { *out << c.what; }

class TenSecondsOfFullHd : public ::testing::TestWithParam<FullHdCase> {};

// The body is shared by the cases below, so whatever differs between MP4 and GIF is chosen from
// the settings: the file's ending, the checks on rate and pixel format, and the number of passes.
TEST_P(TenSecondsOfFullHd, ExportsWithTheSetting) {
    const FullHdCase& c = GetParam();
    TempFolder folder;
    Recording r{.width = 1920, .height = 1080, .seconds = 10};
    const fs::path take = folder / "Take";
    fs::create_directories(take);
    ASSERT_TRUE(export_fixture::make_recording(take, r));
    auto project = export_fixture::plain_project(r);
    project.removed = c.removed;
    project.speed = c.speed;
    ASSERT_TRUE(project.save(take / "project.json"));
    const fs::path out = folder / (c.settings.format == Format::Gif ? "Take.gif" : "Take.mp4");
    Progress progress;
    std::atomic<bool> cancel{false};
    auto result = export_video(take, out, c.settings, progress, cancel);
    ASSERT_TRUE(result) << text(result.error());
    auto v = export_probe::stream(out, "v");
    EXPECT_EQ(v["codec_name"], c.codec);
    EXPECT_EQ(v["width"], c.width);
    EXPECT_EQ(v["height"], c.height);
    if (c.rate) {
        EXPECT_EQ(v["r_frame_rate"], c.rate);
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
    }
    EXPECT_EQ(v["nb_read_frames"], std::to_string(c.frames));
    EXPECT_TRUE(export_probe::stream(out, "a").empty());
    // The expected count, which the decoder delivers in full here (a GIF passes twice).
    const uint64_t passes = c.settings.format == Format::Gif ? 2 : 1;
    // Total and done must agree at the end, or a progress display would stop short of full or run
    // past it. For the GIF both are 2 x 150 = 300, for the whole take as MP4 300 as well.
    EXPECT_EQ(progress.total.load(), passes * c.frames);
    EXPECT_EQ(progress.done.load(), passes * c.frames);
}

// The frame counts for 10 s: 10 x 30 = 300 for the whole take, (10 - 2) x 30 = 240 with two
// seconds removed, 10 / 2 x 30 = 150 at twice the speed, 10 x 60 = 600, and 10 x 15 = 150 for the
// GIF. GoogleTest accepts only letters, digits and underscores in a parameter's name and needs
// each to be unique, which holds for the `what` texts.
INSTANTIATE_TEST_SUITE_P(
    Export, TenSecondsOfFullHd,
    ::testing::Values(
        FullHdCase{"WholeTake", {}, 1, {.width = 1920, .fps = 30, .muted = true}, "h264", "1920", "1080", "30/1", 300},
        FullHdCase{"TwoToFourSecondsRemoved", {{2, 4}}, 1, {.width = 1920, .fps = 30, .muted = true}, "h264", "1920",
                   "1080", "30/1", 240},
        FullHdCase{"TwiceTheSpeed", {}, 2, {.width = 1920, .fps = 30, .muted = true}, "h264", "1920", "1080", "30/1", 150},
        FullHdCase{"SixtyFramesASecond", {}, 1, {.width = 1920, .fps = 60, .muted = true}, "h264", "1920", "1080", "60/1",
                   600},
        FullHdCase{"Gif", {}, 1, {.width = 960, .fps = 15, .format = Format::Gif}, "gif", "960", "540", nullptr, 150}),
    [](const ::testing::TestParamInfo<FullHdCase>& info) { return std::string(info.param.what); });

// Only the width is set; the height follows the recording's shape, 180 x 160 / 320 = 90. Two
// seconds at 15 frames a second make 30 frames.
TEST(Export, GifAtItsOwnWidthAndRate) {
    TempFolder folder;
    Recording r{.width = 320, .height = 180, .seconds = 2};
    auto e = export_of(folder, r, export_fixture::plain_project(r), {.width = 160, .fps = 15, .format = Format::Gif},
                       "Take.gif");
    ASSERT_TRUE(e.result) << text(e.result.error());
    auto v = export_probe::stream(e.file, "v");
    EXPECT_EQ(v["codec_name"], "gif");
    EXPECT_EQ(v["width"], "160");
    EXPECT_EQ(v["height"], "90");
    EXPECT_EQ(v["nb_read_frames"], "30");
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{"Take.gif"});
}

// Each case reads one pixel. The first looks at the centre, which a mask of the full width and
// height must cover with its solid colour. The second looks at (1, 1), near the corner, where the
// padding leaves only background.
TEST(Export, DrawsHiddenAreasAndTheBackground) {
    Recording r{.width = 320, .height = 180, .seconds = 1};
    struct Case {
        const char* what;
        bool solid_everywhere;
        const char* background;
        float padding;
        size_t x, y;
        int red, green, blue, tolerance;
    } cases[] = {
        {"a solid area over the whole recording", true, "#000000", 0, 160, 90, 24, 24, 27, 4},
        {"a red background around a padded card", false, "#ff0000", 0.2f, 1, 1, 255, 0, 0, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        auto project = export_fixture::plain_project(r);
        project.style.background = quillora_core::project::Color{c.background};
        project.style.padding = c.padding;
        if (c.solid_everywhere)
            project.masks.push_back({.start = 0, .end = 1, .x = 0, .y = 0, .w = 1, .h = 1,
                                     .cover = quillora_core::mask::Cover::Solid});
        auto e = export_of(folder, r, project, {.width = 320, .fps = 10, .muted = true});
        ASSERT_TRUE(e.result) << text(e.result.error());
        // Frame 5 at 10 frames a second is 0.5 s in, inside the mask's time from 0 to 1 s. The
        // tolerances below allow for the losses of H.264 and of the conversion to YUV and back.
        auto rgb = export_probe::rgb_frame(e.file, 5);
        ASSERT_EQ(rgb.size(), 320u * 180 * 3);
        const size_t at = (c.y * 320 + c.x) * 3;
        EXPECT_NEAR(rgb[at], c.red, c.tolerance);
        EXPECT_NEAR(rgb[at + 1], c.green, c.tolerance);
        EXPECT_NEAR(rgb[at + 2], c.blue, c.tolerance);
    }
}

// A busy machine's grab held the take's one frame for its whole second: its index says so, no
// packet does. The export shows that frame for the second.
TEST(Export, AFrameTheGrabHeldLastsItsTime) {
    TempFolder folder;
    const fs::path take = folder / "Take";
    fs::create_directories(take);
    // Frames at 0 s and from 1 s on, written as the recorder writes them; the first fragment alone
    // is kept, as a recording killed then leaves it.
    const fs::path whole = folder / "whole.mov";
    // select keeps frame 0 and the frames from number 30 on, which is 1 s at 30 a second, and
    // passthrough keeps the gap between them instead of filling it. A key frame is forced at each
    // full second and frag_keyframe starts a fragment at each key frame, so the first fragment
    // holds frame 0 alone.
    auto made = base::process::run(
        {.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=30:duration=2",
                  "-vf", "select='eq(n,0)+gte(n,30)'", "-fps_mode", "passthrough", "-enc_time_base", "1:90000",
                  "-force_key_frames", "expr:gte(t,n_forced)", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                  "yuv420p", "-movflags", "+frag_keyframe+empty_moov+default_base_moof", "-f", "mov", whole.string()}});
    ASSERT_TRUE(made && made->ok()) << (made ? made->error : made.error().text);
    auto bytes = base::files::read(whole, 1 << 20);
    ASSERT_TRUE(bytes);
    // In this format a box starts with a 4-byte size followed by its 4-letter type, so the second
    // fragment begins 4 bytes before its "moof", and cutting there keeps the first fragment whole.
    // If not even one "moof" is found, npos + 4 wraps round to 3, the second search fails as well,
    // and the one check on `second` covers both.
    const size_t first = bytes->find("moof"), second = bytes->find("moof", first + 4);
    ASSERT_NE(second, std::string::npos);
    ASSERT_TRUE(base::files::write_atomic(take / "screen.mov", bytes->substr(0, second - 4)));

    Recording r{.width = 320, .height = 180, .seconds = 1};
    ASSERT_TRUE(export_fixture::plain_project(r).save(take / "project.json"));
    Progress progress;
    std::atomic<bool> cancel{false};
    const fs::path out = folder / "Take.mp4";
    auto done = export_video(take, out, {.width = 320, .fps = 10, .muted = true}, progress, cancel);
    ASSERT_TRUE(done) << text(done.error());
    // One second at 10 frames a second: the single stored frame has to be repeated for all 10.
    EXPECT_EQ(export_probe::stream(out, "v")["nb_read_frames"], "10");
}

// The cut from 0 to 1 s covers the whole recording. The export must say why there is nothing to
// show and not leave an empty video. Only the beginning of the message is compared, so more text
// may follow it.
TEST(Export, NothingShownFailsAndLeavesNoFile) {
    TempFolder folder;
    Recording r{.width = 160, .height = 90, .seconds = 1};
    auto project = export_fixture::plain_project(r);
    project.removed = {{0, 1}};
    auto e = export_of(folder, r, project, {.width = 160, .fps = 10, .muted = true});
    ASSERT_FALSE(e.result);
    EXPECT_TRUE(text(e.result.error()).starts_with(
        "The video has no frames: the recording is empty, or everything in it is cut"))
        << text(e.result.error());
    EXPECT_TRUE(leftovers(folder).empty());
}

// The export under test would have 4 x 30 = 120 frames and is cancelled once 30 are done. Both
// starting states are tried, as an earlier video must keep its bytes, and without one no
// half-written file may appear under the final name.
TEST(Export, CancelKeepsAnEarlierExportAsItWas) {
    for (const bool earlier : {true, false}) {
        SCOPED_TRACE(earlier ? "an earlier export" : "no earlier export");
        TempFolder folder;
        Recording r{.width = 320, .height = 180, .seconds = 4};
        const fs::path take = folder / "Take";
        ASSERT_TRUE(export_fixture::make_take(take, r, export_fixture::plain_project(r)));
        const fs::path out = folder / "Take.mp4";
        std::string before;
        if (earlier) {
            // A real video with bytes of every value, so a partial overwrite would show.
            Progress progress;
            std::atomic<bool> cancel{false};
            ASSERT_TRUE(export_video(take, out, {.width = 160, .fps = 10, .muted = true}, progress, cancel));
            before = test_support::read_text(out);
            ASSERT_FALSE(before.empty());
        }

        Progress progress;
        std::atomic<bool> cancel{false};
        std::atomic<bool> finished{false};
        // `finished` lets the watcher go when the export ends before its 30th frame; otherwise it
        // would wait for a count that never comes and join() would hang the test.
        std::thread watcher([&] {
            while (!finished && progress.done.load() < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            cancel = true;
        });
        auto result = export_video(take, out, {.width = 320, .fps = 30, .muted = true}, progress, cancel);
        finished = true;
        watcher.join();
        ASSERT_FALSE(result);
        EXPECT_TRUE(is_cancelled(result.error())) << text(result.error());
        // Both bounds are needed: at least 30 shows that the cancel came after real work, fewer
        // than 120 that it stopped the export before the end.
        EXPECT_GE(progress.done.load(), 30u);
        EXPECT_LT(progress.done.load(), 120u);
        if (earlier) {
            EXPECT_EQ(test_support::read_text(out), before);
            EXPECT_EQ(leftovers(folder), std::vector<std::string>{"Take.mp4"});
        } else {
            EXPECT_FALSE(fs::exists(out));
            EXPECT_TRUE(leftovers(folder).empty());
        }
    }
}

TEST(Export, ASuccessReplacesAnEarlierExport) {
    TempFolder folder;
    test_support::write_text(folder / "Take.mp4", "an earlier export");
    Recording r{.width = 160, .height = 90, .seconds = 1};
    auto e = export_of(folder, r, export_fixture::plain_project(r), {.width = 160, .fps = 10, .muted = true});
    ASSERT_TRUE(e.result) << text(e.result.error());
    EXPECT_EQ(export_probe::stream(e.file, "v")["nb_read_frames"], "10");
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{"Take.mp4"});
}

TEST(Export, AMissingProjectIsNamed) {
    TempFolder folder;
    Progress progress;
    std::atomic<bool> cancel{false};
    // The take's folder doesn't exist, so default settings are enough: the export has to fail at
    // its first step. The message must name that step; the reason after the colon is left open.
    auto result = export_video(folder / "Nothing", folder / "x.mp4", {}, progress, cancel);
    ASSERT_FALSE(result);
    EXPECT_TRUE(text(result.error()).starts_with("Reading the project: ")) << text(result.error());
}

// The expected lengths: 3 s whole, 3 - 1 = 2 s with a second removed, 3 / 2 = 1.5 s at twice the
// speed, and 10 - 2 = 8 s. Cuts and speed have to act on the sound just as on the picture, or the
// two would drift apart.
TEST(Export, SoundFollowsThePicture) {
    struct Case {
        const char* what;
        double recording;
        std::vector<std::pair<double, double>> removed;
        double speed;
        double seconds;
    } cases[] = {
        {"whole take", 3, {}, 1, 3.0},
        {"1 s removed", 3, {{1.0, 2.0}}, 1, 2.0},
        {"twice the speed", 3, {}, 2, 1.5},
        {"2 to 4 s removed of 10 s", 10, {{2.0, 4.0}}, 1, 8.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Recording r{.width = 160, .height = 90, .seconds = c.recording, .sound = true};
        auto project = export_fixture::plain_project(r);
        project.removed = c.removed;
        project.speed = c.speed;
        auto e = export_of(folder, r, project, {.width = 160, .fps = 30});
        ASSERT_TRUE(e.result) << text(e.result.error());
        EXPECT_EQ(export_probe::count(e.file, "a"), 1u);
        auto a = export_probe::stream(e.file, "a");
        EXPECT_EQ(a["codec_name"], "aac");
        EXPECT_EQ(a["sample_rate"], "48000");
        auto v = export_probe::stream(e.file, "v");
        // A frame lasts 0.033 s here, so a tolerance of 0.001 s allows no frame too many or too
        // few.
        EXPECT_NEAR(std::stod(v["nb_read_frames"]) / 30, c.seconds, 0.001);
        // AAC stores sound in blocks of 1024 samples, about 0.021 s at 48000 a second, so the
        // sound's length can't match exactly; 0.05 s leaves room for two blocks.
        EXPECT_NEAR(std::stod(a["duration"]), std::stod(v["duration"]), 0.05);
        EXPECT_NEAR(std::stod(a["duration"]), c.seconds, 0.05);
    }
}

// The settings don't mute the export, so the missing sound comes from the recording, and that
// alone must not make the export fail.
TEST(Export, ARecordingWithoutSoundGivesAnMp4WithoutSound) {
    TempFolder folder;
    Recording r{.width = 160, .height = 90, .seconds = 1};
    auto e = export_of(folder, r, export_fixture::plain_project(r), {.width = 160, .fps = 10});
    ASSERT_TRUE(e.result) << text(e.result.error());
    EXPECT_EQ(export_probe::count(e.file, "v"), 1u);
    EXPECT_EQ(export_probe::count(e.file, "a"), 0u);
}

TEST(Export, AMissingSongIsNamed) {
    TempFolder folder;
    Recording r{.width = 160, .height = 90, .seconds = 1, .sound = true};
    auto project = export_fixture::plain_project(r);
    // The project names a song whose file is never written. The export must refuse it by its full
    // path and leave no video, instead of giving one without the music.
    project.music.push_back({.file = "music-1.mp3", .name = "Song", .start = 0, .end = 1});
    auto e = export_of(folder, r, project, {.width = 160, .fps = 10});
    ASSERT_FALSE(e.result);
    EXPECT_EQ(text(e.result.error()),
              "The music file " + (folder / "Take" / "music-1.mp3").string() + " is missing from the take's folder.");
    EXPECT_TRUE(leftovers(folder).empty());
}

// 1920 x 1080 x 30 / 10 is 6220800, and 3840 x 2160 x 60 / 10 is 49766400. For 640 x 360 at 10
// frames a second the sum gives only 230400, so the lower bound of 2000000 applies.
TEST(ExportArgs, BitRateIsATenthOfABitPerPixelAndFrameAtLeastTwoMegabits) {
    struct Case {
        uint32_t width, height, fps;
        const char* rate;
    } cases[] = {{1920, 1080, 30, "6220800"}, {640, 360, 10, "2000000"}, {3840, 2160, 60, "49766400"}};
    for (auto c : cases) {
        auto args = video_codec(c.width, c.height, c.fps);
        auto at = std::find(args.begin(), args.end(), "-b:v");
        ASSERT_NE(at, args.end());
        ASSERT_NE(at + 1, args.end());
        EXPECT_EQ(*(at + 1), c.rate) << c.width << "x" << c.height << "@" << c.fps;
    }
}

TEST(ExportArgs, TheDecoderDeliversOneFramePerOutputFrameAtTheDecodeSize) {
    // Speed 2 at 30 frames a second: 15 recording frames a second.
    auto args = decoder_args("/takes/Take/screen.mov", 15, {1728, 972});
    auto vf = std::find(args.begin(), args.end(), "-vf");
    ASSERT_NE(vf, args.end());
    // ffmpeg applies the filters from left to right: the last frame is repeated once, then fps
    // picks the frames, and only the picked ones are scaled. The values are those passed in, the
    // rate written with six decimals.
    EXPECT_EQ(*(vf + 1), "tpad=stop=1:stop_mode=clone,fps=15.000000,scale=1728:972:flags=bicubic");
    EXPECT_NE(std::find(args.begin(), args.end(), "-nostdin"), args.end());
    EXPECT_NE(std::find(args.begin(), args.end(), "-an"), args.end());
    EXPECT_EQ(args.back(), "-");
}

// The size to decode is the output size times the largest zoom, but no more than the recording
// has. At 960 wide the zooms 1.2 and 1.5 give 960 x 1.5 = 1440; a zoom of 3 would ask for 2880 and
// is held at 1920, since decoding can't add detail.
TEST(ExportArgs, DecodeSizeFollowsTheLargestZoomWithinTheRecording) {
    struct Case {
        const char* what;
        uint32_t output;
        std::vector<float> zooms;
        DecodeSize size;
    } cases[] = {
        {"no zoom at full size", 1920, {}, {1920, 1080}},
        {"half size", 960, {}, {960, 540}},
        {"a 1.5 zoom at half size", 960, {1.2f, 1.5f}, {1440, 810}},
        {"a zoom beyond the recording", 960, {3}, {1920, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recording r{.width = 1920, .height = 1080, .seconds = 10};
        auto project = export_fixture::plain_project(r);
        for (float z : c.zooms) project.zooms.push_back({.start = 1, .end = 3, .scale = z, .x = 0.5f, .y = 0.5f});
        const auto scene = quillora_render::Scene::create(project, {});
        const auto [w, h] = scene.output_size(c.output);
        EXPECT_EQ(decode_size(scene, w, h), c.size);
    }
}

// The muted MP4 is given a song on purpose: neither the song nor the recording's sound may be
// mapped, which leaves the picture's single -map. In "1:a:0?" the recording is input 1, and the
// question mark tells ffmpeg to go on when it has no such track.
TEST(ExportArgs, AMutedMp4MapsOnlyThePicture) {
    Mp4 mp4{.width = 640, .height = 360, .fps = 10, .recording = "/t/screen.mov", .songs = {"/t/music-1.mp3"},
            .muted = true, .output = "/t/.Take.exporting-1.mp4"};
    auto args = mp4_args(mp4);
    EXPECT_EQ(std::count(args.begin(), args.end(), "-map"), 1);
    EXPECT_EQ(std::find(args.begin(), args.end(), "1:a:0?"), args.end());
    mp4.muted = false;
    mp4.songs.clear();
    args = mp4_args(mp4);
    // The recording's first sound track, when it has one.
    EXPECT_NE(std::find(args.begin(), args.end(), "1:a:0?"), args.end());
    EXPECT_EQ(args.back(), "/t/.Take.exporting-1.mp4");
}

// The first pass writes the palette as its output, so the path comes last; the second pass reads
// that same file and ends in the GIF. Each pass must have its own filter and not the other's.
// `has` looks inside the arguments, as a filter's name can be part of a longer one.
TEST(ExportArgs, AGifIsMadeInTwoPassesWithAPaletteFile) {
    auto first = gif_palette_args(960, 540, 15, "/tmp/p/palette.png");
    auto second = gif_args(960, 540, 15, "/tmp/p/palette.png", "/t/Take.gif");
    auto has = [](const std::vector<std::string>& args, const std::string& part) {
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a.find(part) != a.npos; });
    };
    EXPECT_TRUE(has(first, "palettegen"));
    EXPECT_FALSE(has(first, "paletteuse"));
    EXPECT_EQ(first.back(), "/tmp/p/palette.png");
    EXPECT_TRUE(has(second, "paletteuse"));
    EXPECT_FALSE(has(second, "palettegen"));
    EXPECT_NE(std::find(second.begin(), second.end(), "/tmp/p/palette.png"), second.end());
    EXPECT_EQ(second.back(), "/t/Take.gif");
}

// ffmpeg resolves relative paths against its own working folder: whatever the caller passes,
// every file named to ffmpeg must be absolute.
TEST(Export, FfmpegIsGivenOnlyAbsolutePaths) {
    TempFolder folder;
    Recording r{.width = 160, .height = 90, .seconds = 1, .sound = true};
    ASSERT_TRUE(export_fixture::make_take(folder / "Take", r, export_fixture::plain_project(r)));
    // Looked up before PATH changes: afterwards the search would find the script itself, which
    // would then run itself without end.
    const auto real = base::process::run({.argv = {"sh", "-c", "command -v ffmpeg"}});
    ASSERT_TRUE(real && real->ok());
    std::string real_path = real->output.substr(0, real->output.find('\n'));

    // A stand-in that notes its arguments, one a line, and runs the real program.
    fs::create_directories(folder / "bin");
    const fs::path log = folder / "args.log";
    test_support::write_text(folder / "bin" / "ffmpeg", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log.string() +
                                                            "'\nexec '" + real_path + "' \"$@\"\n");
    fs::permissions(folder / "bin" / "ffmpeg", fs::perms::owner_all);
    fs::create_directories(folder / "config");
    fs::create_directories(folder / "tmp");
    const fs::path before = fs::current_path();
    // From here on "Take" and the output names are relative to this folder. The working folder
    // belongs to the whole process, so it has to be put back before later tests run.
    fs::current_path(folder.path);
    {
        test_support::ScopedEnv path("PATH", (folder / "bin").string() + ":" + std::getenv("PATH"));
        // Points at an empty folder, so that no ffmpeg set up under the user's own configuration
        // is used in place of the script on PATH.
        test_support::ScopedEnv config("XDG_CONFIG_HOME", (folder / "config").string());
        // Relative on purpose: the GIF's palette is made under TMPDIR, so its path too has to be
        // made absolute before ffmpeg sees it.
        test_support::ScopedEnv tmp("TMPDIR", "tmp");
        for (const char* name : {"Take.mp4", "Take.gif"}) {
            Progress progress;
            std::atomic<bool> cancel{false};
            const Settings settings{.width = 160, .fps = 10,
                                    .format = fs::path(name).extension() == ".gif" ? Format::Gif : Format::Mp4};
            auto result = export_video("Take", name, settings, progress, cancel);
            // EXPECT rather than ASSERT, because leaving the test here would skip putting the
            // working folder back.
            EXPECT_TRUE(result) << name << ": " << text(result.error());
        }
    }
    fs::current_path(before);
    // The palette's private folder went away with the export.
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
    EXPECT_TRUE(fs::exists(folder / "Take.mp4"));
    EXPECT_TRUE(fs::exists(folder / "Take.gif"));

    const std::string args = test_support::read_text(log);
    ASSERT_FALSE(args.empty());
    size_t files = 0;
    // The script ends each argument with a line end, and the step to end + 1 relies on that.
    for (size_t at = 0; at < args.size();) {
        size_t end = args.find('\n', at);
        const std::string arg = args.substr(at, end - at);
        at = end + 1;
        const auto ext = fs::path(arg).extension();
        // An argument with "=" is passed over as an option's or a filter's text, not a file's
        // name; the rest count as files by their ending.
        if (arg.find('=') != arg.npos || (ext != ".mov" && ext != ".mp4" && ext != ".gif" && ext != ".png" && ext != ".txt")) continue;
        ++files;
        EXPECT_TRUE(fs::path(arg).is_absolute()) << arg;
    }
    // The recording, the palette and both outputs at least.
    EXPECT_GE(files, 4u);
}

}  // namespace

// Names at and around the file system's limit of 255 bytes: every name it accepts exports (the
// hidden working name is cut to fit), and a killed export's leftovers go at the next export.
TEST(Export, NamesUpToTheLimitExportAndLeftoversOfKilledExportsGo) {
    TempFolder folder;
    Recording r{.width = 64, .height = 36, .seconds = 0.5, .fps = 10};
    const fs::path take = folder / "Take";
    ASSERT_TRUE(export_fixture::make_take(take, r, export_fixture::plain_project(r)));
    // "é" is two bytes, so some stems end in the middle of where a byte count would cut.
    struct Case { std::string stem; } cases[] = {
        {std::string(251, 'a')},                       // "….mp4" is exactly 255 bytes
        {std::string(250, 'b')},
        {std::string(216, 'c')},                       // where a longer working suffix would pass 255 bytes, and one over
        {std::string(217, 'd')},
        {"x" + [] { std::string s; for (int i = 0; i < 125; ++i) s += "\u00e9"; return s; }()},  // 251 bytes
        {std::string(170, 'e')},
    };
    // Left by an export that was killed: nobody holds them.
    test_support::write_text(folder / ".Old.exporting-123.mp4", "half a video");
    test_support::write_text(folder / ".Old.exporting-123.srt", "its captions");
    // The longest stems have 251 bytes, which with ".mp4" makes 255. In the accented one the
    // leading "x" puts the two-byte letters at odd offsets, so a cut after an even number of bytes
    // would split a letter. One folder serves all cases, so the first export already meets the
    // planted leftovers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem.size());
        Progress progress;
        std::atomic<bool> cancel{false};
        const fs::path out = folder / (c.stem + ".mp4");
        auto result = export_video(take, out, {.width = 64, .fps = 10, .muted = true}, progress, cancel);
        ASSERT_TRUE(result) << text(result.error());
        EXPECT_GT(fs::file_size(out), 0u);
    }
    EXPECT_FALSE(fs::exists(folder / ".Old.exporting-123.mp4"));
    EXPECT_FALSE(fs::exists(folder / ".Old.exporting-123.srt"));
    // Working names begin with a dot, so no such entry may remain from these exports or from the
    // killed one.
    for (const auto& entry : fs::directory_iterator(folder.path))
        EXPECT_FALSE(entry.path().filename().string().starts_with('.')) << entry.path() << " was left";
}
