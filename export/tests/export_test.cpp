/*
 * Runs whole exports from a generated take folder to a finished file and checks the result with
 * ffprobe and ffmpeg. Most tests go through export_of, which builds the take, exports it with a
 * cancel flag that stays false, and returns the result with the output path. The fixture's plain
 * project keeps the picture predictable, so a test changes only what it is about. Failed and
 * cancelled exports are checked too, for their error and for what remains in the folder.
 */
#include "export/export.h"

#include <gtest/gtest.h>
#include <thread>

#include "base/testing/temp_folder.h"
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

// The project is saved to disk here, so changes to it have to be made before the call. EXPECT_TRUE
// is used because gtest's ASSERT macros return without a value and don't compile in a function
// that returns one.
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
    // Directory iteration has no set order, so the names are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Export, Mp4FrameCountsFollowCutsSpeedAndRate) {
    // The frame count is the seconds left after cuts, divided by the speed, times the export's
    // rate: (2 - 0.5) × 30 = 45, and 2 / 2 × 30 = 30. The rate is the export's own, so a recording
    // made at 30 still gives 2 × 60 = 120 frames at 60.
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
        // Looking up a missing field in this map gives an empty string, so a failed probe shows up
        // as mismatches in the comparisons below.
        auto v = export_probe::stream(e.file, "v");
        EXPECT_EQ(v["codec_name"], "h264");
        EXPECT_EQ(v["width"], "320");
        EXPECT_EQ(v["height"], "180");
        EXPECT_EQ(v["r_frame_rate"], c.rate);
        EXPECT_EQ(v["pix_fmt"], "yuv420p");
        EXPECT_EQ(v["nb_read_frames"], c.frames);
        EXPECT_TRUE(export_probe::stream(e.file, "a").empty());
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{"Take.mp4"});
    }
}

TEST(Export, GifAtItsOwnWidthAndRate) {
    TempFolder folder;
    Recording r{.width = 320, .height = 180, .seconds = 2};
    // Only the width is set: half of 320 has to halve the height to 90 as well, and 2 s at 15
    // frames a second gives 30 frames.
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

TEST(Export, DrawsHiddenAreasAndTheBackground) {
    Recording r{.width = 320, .height = 180, .seconds = 1};
    // The padded case samples (1, 1), a corner that the card's padding leaves to the background,
    // and the solid area is sampled at the centre. The tolerances allow for the colour shifts of
    // yuv420p conversion and lossy encoding.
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
        auto rgb = export_probe::rgb_frame(e.file, 5);
        // rgb_frame returns an empty vector when ffmpeg fails, so the size has to be settled
        // before any byte is read.
        ASSERT_EQ(rgb.size(), 320u * 180 * 3);
        // Pixels lie row by row at three bytes each, so (160, 90) starts at (90 × 320 + 160) × 3 =
        // 86880.
        const size_t at = (c.y * 320 + c.x) * 3;
        EXPECT_NEAR(rgb[at], c.red, c.tolerance);
        EXPECT_NEAR(rgb[at + 1], c.green, c.tolerance);
        EXPECT_NEAR(rgb[at + 2], c.blue, c.tolerance);
    }
}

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

TEST(Export, CancelKeepsAnEarlierExportAsItWas) {
    TempFolder folder;
    Recording r{.width = 320, .height = 180, .seconds = 4};
    const fs::path take = folder / "Take";
    ASSERT_TRUE(export_fixture::make_take(take, r, export_fixture::plain_project(r)));
    const fs::path out = folder / "Take.mp4";
    test_support::write_text(out, "an earlier export");

    Progress progress;
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
    // Waits for the progress count to reach 30, well short of the 4 × 30 = 120 frames, so that the
    // cancel arrives while the export is under way. The finished flag ends the loop if the export
    // stops before that; without it the join below would never return.
    std::thread watcher([&] {
        while (!finished && progress.done.load() < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cancel = true;
    });
    auto result = export_video(take, out, {.width = 320, .fps = 30, .muted = true}, progress, cancel);
    finished = true;
    // Joined ahead of the asserts, since a failing ASSERT returns from the test and destroying a
    // thread that is still joinable ends the program.
    watcher.join();
    ASSERT_FALSE(result);
    EXPECT_TRUE(is_cancelled(result.error())) << text(result.error());
    EXPECT_EQ(test_support::read_text(out), "an earlier export");
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{"Take.mp4"});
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
    // The folder "Nothing" is never created, so the error has to come from reading its project and
    // say so.
    auto result = export_video(folder / "Nothing", folder / "x.mp4", {}, progress, cancel);
    ASSERT_FALSE(result);
    EXPECT_TRUE(text(result.error()).starts_with("Reading the project: ")) << text(result.error());
}

TEST(Export, SoundFollowsThePicture) {
    struct Case {
        const char* what;
        std::vector<std::pair<double, double>> removed;
        double speed;
        double seconds;
    } cases[] = {
        {"whole take", {}, 1, 3.0},
        {"1 s removed", {{1.0, 2.0}}, 1, 2.0},
        {"twice the speed", {}, 2, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        Recording r{.width = 160, .height = 90, .seconds = 3, .sound = true};
        auto project = export_fixture::plain_project(r);
        project.removed = c.removed;
        project.speed = c.speed;
        auto e = export_of(folder, r, project, {.width = 160, .fps = 30});
        ASSERT_TRUE(e.result) << text(e.result.error());
        auto a = export_probe::stream(e.file, "a");
        EXPECT_EQ(a["codec_name"], "aac");
        EXPECT_EQ(a["sample_rate"], "48000");
        auto v = export_probe::stream(e.file, "v");
        // One frame more or less would be 0.033 s off, so this asks for the exact count. The sound
        // gets 0.05 s because AAC is coded in blocks, commonly of 1024 samples or about 0.021 s at
        // 48000 Hz, and need not end exactly with the picture.
        EXPECT_NEAR(std::stod(v["nb_read_frames"]) / 30, c.seconds, 0.001);
        EXPECT_NEAR(std::stod(a["duration"]), c.seconds, 0.05);
    }
}

TEST(Export, AMissingSongIsNamed) {
    TempFolder folder;
    Recording r{.width = 160, .height = 90, .seconds = 1, .sound = true};
    auto project = export_fixture::plain_project(r);
    // The project refers to a song that is never written to the take. It holds the bare file name,
    // while the expected error gives the full path inside the take's folder.
    project.music.push_back({.file = "music-1.mp3", .name = "Song", .start = 0, .end = 1});
    auto e = export_of(folder, r, project, {.width = 160, .fps = 10});
    ASSERT_FALSE(e.result);
    EXPECT_EQ(text(e.result.error()),
              "The music file " + (folder / "Take" / "music-1.mp3").string() + " is missing from the take's folder.");
    EXPECT_TRUE(leftovers(folder).empty());
}

}  // namespace
