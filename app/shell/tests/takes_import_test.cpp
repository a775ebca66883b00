#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/takes.h"
#include "app/shell/takes_import.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "core/project.h"
#include "export/ffmpeg/ffmpeg.h"

using namespace quillora::takes;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;
namespace fs = std::filesystem;

namespace {

const char* const demo_probe = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'Demo.mov':
  Metadata:
    major_brand     : qt  
    encoder         : Lavf59.27.100
  Duration: 00:00:01.00, start: 0.000000, bitrate: 239 kb/s
  Stream #0:0[0x1]: Video: mpeg4 (Simple Profile) (mp4v / 0x7634706D), yuv420p, 320x240 [SAR 1:1 DAR 4:3], 151 kb/s, 10 fps, 10 tbr, 10240 tbn (default)
    Metadata:
      handler_name    : VideoHandler
  Stream #0:1[0x2]: Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, 70 kb/s (default)
At least one output file must be specified
)";

const char* const phone_probe = R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'IMG_0001.MOV':
  Duration: 00:01:30.50, start: 0.000000, bitrate: 9000 kb/s
  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, bt709, progressive), 1920x1080, 8000 kb/s, 30 fps (default)
    Side data:
      displaymatrix: rotation of -90.00 degrees
)";

const char* const older_rotation_probe = R"(  Duration: 01:00:00.00, start: 0.000000, bitrate: 900 kb/s
  Stream #0:0(und): Video: h264 (avc1 / 0x31637661), yuv420p, 1280x720, 25 fps
    Metadata:
      rotate          : 270
)";

const char* const upside_down_probe = R"(  Duration: 00:00:02.00, start: 0.000000, bitrate: 900 kb/s
  Stream #0:0(und): Video: h264 (avc1 / 0x31637661), yuv420p, 1280x720, 25 fps
    Metadata:
      rotate          : 180
)";

const char* const audio_probe = R"(Guessed Channel Layout for Input Stream #0.0 : mono
Input #0, wav, from 'a.wav':
  Duration: 00:00:01.00, bitrate: 706 kb/s
  Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 44100 Hz, mono, s16, 705 kb/s
)";

const char* const picture_probe = R"(Input #0, png_pipe, from 'p.png':
  Duration: N/A, bitrate: N/A
  Stream #0:0: Video: png, rgb24(pc), 64x48 [SAR 1:1 DAR 4:3], 25 fps, 25 tbr, 25 tbn
)";

// Media made by ffmpeg itself, once for every test of the suite.
struct Fixtures {
    TempFolder folder;
    fs::path video = folder / "Demo.mov";
    fs::path rotated = folder / "rotated.mov";
    fs::path sound = folder / "sound.wav";

    static void make(const std::vector<std::string>& args) {
        base::process::Command c;
        c.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y"};
        c.argv.insert(c.argv.end(), args.begin(), args.end());
        auto r = base::process::run(c);
        ASSERT_TRUE(r && r->ok()) << (r ? r->error : r.error().text);
    }

    Fixtures() {
        make({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1", "-c:v", "mpeg4", video.string()});
        make({"-i", video.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90", rotated.string()});
        make({"-f", "lavfi", "-i", "sine=duration=1", sound.string()});
    }
};

const Fixtures& fixtures() {
    static Fixtures f;
    return f;
}

// A library and a configuration folder of the test's own; ffmpeg is the one on PATH.
struct ImportSetup {
    TempFolder config;
    TempFolder lib;
    ScopedEnv config_env{"XDG_CONFIG_HOME", config.path.string()};
    ScopedEnv library_env{"QUILLORA_LIBRARY", lib.path.string()};
};

}  // namespace

TEST(ImportProbe, ReadsFfmpegsDescription) {
    struct Case {
        std::string text;
        std::optional<Probe> expected;
    } cases[] = {
        {demo_probe, Probe{1.0, 320, 240}},
        {phone_probe, Probe{90.5, 1080, 1920}},          // shown upright: sides swapped
        {older_rotation_probe, Probe{3600, 720, 1280}},  // the older "rotate" tag
        {upside_down_probe, Probe{2.0, 1280, 720}},
        // Each of the four rotation texts turns the picture, wherever it stands; nothing else does.
        {"  Duration: 00:00:02.00,\n  Stream #0:0: Video: h264, 1280x720\n      displaymatrix: rotation of 90.00 degrees\n",
         Probe{2.0, 720, 1280}},
        {"  Duration: 00:00:02.00,\n  Stream #0:0: Video: h264, 1280x720\n      rotate          : 90\n", Probe{2.0, 720, 1280}},
        {"      rotate          : 90\n  Duration: 00:00:02.00,\n  Stream #0:0: Video: h264, 1280x720\n", Probe{2.0, 720, 1280}},
        {"  Duration: 00:00:02.00,\n  Stream #0:0: Video: h264, 1280x720\n      rotate : 90\n", Probe{2.0, 1280, 720}},
        {"  Duration: 00:00:02.00,\n  Stream #0:0: Video: h264, 1280x720\n      displaymatrix: rotation of 180.00 degrees\n",
         Probe{2.0, 1280, 720}},
        {audio_probe, std::nullopt},    // no video stream
        {picture_probe, std::nullopt},  // no duration: N/A
        {"  Duration: 00:00:00.00,\n  Stream #0:0: Video: h264, 640x480\n", std::nullopt},
        {"  Duration: 00:00:05.00,\n  Stream #0:0: Video: rawvideo, 0x480\n", std::nullopt},
        {"  Duration: 00:05,\n  Stream #0:0: Video: h264, 640x480\n", std::nullopt},    // two parts
        {"  Duration: 0:0:5:9,\n  Stream #0:0: Video: h264, 640x480\n", Probe{5, 640, 480}},
        {"  Duration: inf:00:00,\n  Stream #0:0: Video: h264, 640x480\n", std::nullopt},
        {"  Duration: 00:00:05.00\n  Stream #0:0: Video: h264 (640x480), 640x480x2\n", std::nullopt},
        {"Duration: 00:00:05.00, start: 0.0\r\nStream #0:0: Video: h264, 640x480\r\n", Probe{5, 640, 480}},
        {"  Duration: 00:00:05.00,\nStream #0:0: Video: a, 99999999999x1\n", std::nullopt},  // over 32 bits
        {"  Duration: 00:00:05.00,\n  Stream #0:1: Audio: aac\n  Stream #0:0: Video: h264, 640x480\n",
         Probe{5, 640, 480}},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_probe(c.text), c.expected) << c.text;
}

TEST(ImportName, StemCleanedForATakeName) {
    struct Case {
        fs::path file;
        std::string base;
    } cases[] = {
        {"/videos/Demo.mov", "Demo"},
        {"/videos/.clip.mov", "clip"},
        {"/videos/a:b.mp4", "a-b"},
        {"/videos/x*y?z|w.mov", "x-y-z-w"},
        {"/videos/....mov", "Imported"},
        {"/videos/...", "Imported"},
        {"/videos/", "Imported"},
        {"/videos/  spaced  .mov", "spaced"},
        {"/videos/. .hidden.mov", "hidden"},
        {"/videos/tab\there\x01.mov", "tab-here-"},
        {"/videos/" + std::string(200, 'a') + ".mov", std::string(90, 'a')},
        {"/videos/" + std::string(95, 'e') + "\u00e9\u00e9.mov", std::string(90, 'e')},
        {"/videos/" + std::string(89, 'e') + "\u00e9\u00e9.mov", std::string(89, 'e') + "\u00e9"},
    };
    for (const auto& c : cases) EXPECT_EQ(base_name(c.file), c.base) << c.file;
}

TEST(ImportVideo, NextFreeNameWithTheVideosSize) {
    ImportSetup setup;
    fs::create_directories(setup.lib / "Demo");
    fs::create_directories(setup.lib / "Demo 2");
    auto dir = import(fixtures().video);
    ASSERT_TRUE(dir) << dir.error().text;
    EXPECT_EQ(*dir, setup.lib / "Demo 3");
    EXPECT_EQ(read_text(*dir / "screen.mov"), read_text(fixtures().video));
    EXPECT_TRUE(fs::exists(fixtures().video));
    auto project = quillora_core::project::Project::load(*dir / "project.json");
    ASSERT_TRUE(project) << project.error().text;
    EXPECT_EQ(project->width, 320u);
    EXPECT_EQ(project->height, 240u);
    EXPECT_NEAR(project->duration, 1.0, 0.05);
    EXPECT_TRUE(project->zooms.empty());
    auto listed = list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Demo 3");
}

TEST(ImportVideo, NameTakenBetweenCheckAndCreationGoesOnToTheNext) {
    ImportSetup setup;
    // A dangling link passes the name check yet blocks the folder, as a folder made by another
    // process in between would.
    fs::create_symlink(setup.lib / "gone", setup.lib / "Demo");
    auto dir = import(fixtures().video);
    ASSERT_TRUE(dir) << dir.error().text;
    EXPECT_EQ(*dir, setup.lib / "Demo 2");
}

TEST(ImportVideo, RotatedVideoIsUpright) {
    ImportSetup setup;
    auto dir = import(fixtures().rotated);
    ASSERT_TRUE(dir) << dir.error().text;
    auto project = quillora_core::project::Project::load(*dir / "project.json");
    ASSERT_TRUE(project);
    EXPECT_EQ(project->width, 240u);
    EXPECT_EQ(project->height, 320u);
}

TEST(ImportVideo, NamesThatAShellOrFfmpegWouldMisreadImportAsTheyAre) {
    ImportSetup setup;
    TempFolder src;
    struct Case {
        std::string file;
        std::string take;
    } cases[] = {
        {R"(-it's "quoted" $(x) `y`.mov)", R"(-it's -quoted- $(x) `y`)"},
        {"concat:a|b.mov", "concat-a-b"},
        {"-i", "-i"},
    };
    for (const auto& c : cases) {
        fs::copy_file(fixtures().video, src / c.file);
        auto dir = import(src / c.file);
        ASSERT_TRUE(dir) << c.file << ": " << dir.error().text;
        EXPECT_EQ(*dir, setup.lib / c.take);
        EXPECT_TRUE(fs::exists(*dir / "project.json"));
    }
    // A relative path is read from the current folder.
    auto cwd = fs::current_path();
    fs::current_path(src.path);
    auto relative = import("-it's \"quoted\" $(x) `y`.mov");
    fs::current_path(cwd);
    ASSERT_TRUE(relative) << relative.error().text;
    EXPECT_EQ(*relative, setup.lib / R"(-it's -quoted- $(x) `y` 2)");
}

TEST(ImportVideo, WhatIsNoVideoLeavesNothing) {
    ImportSetup setup;
    TempFolder src;
    write_text(src / "notes.mov", "not a video at all");
    for (const fs::path& file : {fixtures().sound, src / "notes.mov", src / "missing.mov", src.path}) {
        auto dir = import(file);
        ASSERT_FALSE(dir) << file;
        EXPECT_EQ(dir.error().text, "That file isn't a video ffmpeg can read.") << file;
    }
    EXPECT_TRUE(fs::is_empty(setup.lib.path));
}

TEST(ImportVideo, FailedStepsLeaveNoFolderBehind) {
    TempFolder lib;
    auto steps = default_import_steps();
    auto found = base::process::find_program("ffmpeg");
    ASSERT_TRUE(found);
    steps.ffmpeg = [&] { return base::Result<fs::path>(*found); };
    steps.copy = [](const fs::path&, const fs::path& to) -> base::Result<void> {
        write_text(to, "half a vid");
        return base::fail("No space left on device");
    };
    auto failed = import(fixtures().video, lib.path, steps);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Copying the video: No space left on device");
    EXPECT_TRUE(fs::is_empty(lib.path));

    steps = default_import_steps();
    steps.ffmpeg = [] { return base::Result<fs::path>(base::fail("Getting ffmpeg: cancelled")); };
    failed = import(fixtures().video, lib.path, steps);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Getting ffmpeg: cancelled");

    steps.ffmpeg = [&] { return base::Result<fs::path>(lib / "no-such-ffmpeg"); };
    failed = import(fixtures().video, lib.path, steps);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().text.starts_with("Running ffmpeg: ")) << failed.error().text;
    EXPECT_TRUE(fs::is_empty(lib.path));
}

TEST(ImportVideo, EmptyLibraryVariableIsRefused) {
    TempFolder config;
    ScopedEnv config_env("XDG_CONFIG_HOME", config.path.string());
    ScopedEnv library_env("QUILLORA_LIBRARY", "");
    auto failed = import(fixtures().video);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, "Making the take's folder: QUILLORA_LIBRARY is empty, so there is no takes library folder");
}

// The import finds ffmpeg where the export does: the application's own copy before PATH.
TEST(ImportVideo, FfmpegIsLookedForInTheApplicationsToolsFirst) {
    TempFolder root;
    ScopedEnv config("XDG_CONFIG_HOME", root.path.string());
    fs::create_directories(root / "Tarnwick" / "tools");
    write_text(root / "Tarnwick" / "tools" / "ffmpeg", "#!/bin/sh\n");
    fs::permissions(root / "Tarnwick" / "tools" / "ffmpeg", fs::perms::owner_all);
    EXPECT_EQ(quillora_export::ffmpeg(), root / "Tarnwick" / "tools" / "ffmpeg");
}
