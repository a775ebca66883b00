// Locating takes, list_takes and the take's description.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/mcp/one_take.h"
#include "app/mcp/tests/take_fixture.h"
#include "base/files.h"
#include "core/events.h"

namespace fs = std::filesystem;
using namespace mcp_fixture;
using quillora::mcp::one_take::Take;

// Checks how a take is found and what the tools say about it. The first tests look takes up by
// name, by absolute path and from a video exported beside them, giving either the folder or the
// exact refusal. The later ones plant projects in a temporary library and compare the answers of
// list_takes and get_take with values worked out by hand, including damaged projects and pointer
// logs. The last one covers the names of the picture shapes.
TEST(Locate, ByNameOrAbsolutePath) {
    Library lib;
    lib.take("2025-01-02 10.11.12", project_of(10));
    // Two folders that almost are takes. This one has a recording but no project and gets its own
    // advice; the next has a project, but its screen.mov is a folder, so it is no take at all.
    fs::create_directories(lib / "no project");
    test_support::write_text(lib / "no project" / "screen.mov", "x");
    fs::create_directories(lib / "folder recording" / "screen.mov");
    test_support::write_text(lib / "folder recording" / "project.json", "{}");
    // Outside the library, so just the absolute path can lead to it.
    test_support::TempFolder outside;
    make_take(outside / "Elsewhere", project_of(3));

    // One field holds either the folder or the error text, as a lookup gives one or the other.
    // Blanks around a name are dropped, the no-break space included. The name with a NUL is built
    // with its length, 25: 19 characters of name, the NUL and the 5 of "/../x". Without the
    // length, the string would end at the NUL and the case would test an ordinary name.
    struct Case { Json arguments; std::string found_or_error; } cases[] = {
        {{{"take", "  2025-01-02 10.11.12 "}}, (lib / "2025-01-02 10.11.12").string()},
        {{{"take", "\u00a02025-01-02 10.11.12\t"}}, (lib / "2025-01-02 10.11.12").string()},
        {{{"take", (outside / "Elsewhere").string()}}, (outside / "Elsewhere").string()},
        // A trailing separator would leave the take without a name.
        {{{"take", (outside / "Elsewhere").string() + "/"}}, (outside / "Elsewhere").string()},
        {{{"take", (outside / "Elsewhere").string() + "//"}}, (outside / "Elsewhere").string()},
        {{{"take", "2025-01-02 10.11.12/"}}, (lib / "2025-01-02 10.11.12").string()},
        {{{"take", 42}}, "take is required"},
        {{{"take", ""}}, "take is required"},
        {{{"take", "   "}}, "take is required"},
        {Json(), "take is required"},
        {Json::array({{{"take", "2025-01-02 10.11.12"}}}), "take is required"},
        {{{"take", " no project "}}, "no project has no project yet: open it once in Quillora"},
        {{{"take", "folder recording"}}, "no take folder recording (list_takes gives them)"},
        {{{"take", "Missing"}}, "no take Missing (list_takes gives them)"},
        // Cut at the NUL, the path would name the library's parent folder or the take before it.
        {{{"take", std::string("2025-01-02 10.11.12\0/../x", 25)}},
         "no take " + std::string("2025-01-02 10.11.12\0/../x", 25) + " (list_takes gives them)"},
    };
    for (auto& c : cases) {
        auto take = Take::from(c.arguments);
        std::string got = take ? take->folder.string() : take.error().text;
        EXPECT_EQ(got, c.found_or_error) << c.arguments.dump();
    }
}

TEST(Locate, TheTakeBesideAnExportedVideo) {
    Library lib;
    lib.take("Demo", project_of(10));
    // Both "Demo" and "Demo 2" begin the file name "Demo 2 1080p 30fps.mp4", so this take shows
    // that the longer name wins.
    lib.take("Demo 2", project_of(10));
    fs::create_directories(lib / "Demo-cut");  // no recording: never a candidate
    auto at = [&](const std::string& name) { return (lib / name).string(); };
    // The videos themselves are never made: the take is worked out from the name and the folder,
    // though the folder must exist. A take's name must be followed by a space or the extension, so
    // "Demo2.mp4" doesn't belong to "Demo". "Demo.mp4" has no folder part, which is why its error
    // has nothing before the colon.
    struct Case { Json video; std::string found_or_error; } cases[] = {
        {at("Demo 2 1080p 30fps.mp4"), at("Demo 2")},
        {at("Demo 1080p 30fps (exported 2025-01-02 10.11.12).mp4"), at("Demo")},
        {at("Demo.gif"), at("Demo")},
        {"  " + at("Demo.mp4") + " ", at("Demo")},
        {at("Demo2.mp4"), "no take beside " + at("Demo2.mp4") + " that it was exported from"},
        {at("Demo-cut.mp4"), "no take beside " + at("Demo-cut.mp4") + " that it was exported from"},
        {"/", "video is an absolute path"},
        {"Demo.mp4", ": No such file or directory"},
        {"", "give take or video"},
        {7, "give take or video"},
        {at("nowhere/Demo.mp4"), at("nowhere") + ": No such file or directory"},
        {at("Demo.mp4") + std::string("\0", 1), "no take beside " + at("Demo.mp4") + std::string("\0", 1) + " that it was exported from"},
    };
    for (auto& c : cases) {
        auto take = Take::of_video(Json{{"video", c.video}});
        std::string got = take ? take->folder.string() : take.error().text;
        EXPECT_EQ(got, c.found_or_error) << c.video.dump();
    }
}

// By name in reverse byte order, as the tool's description says: the takes named by their
// recording time newest first, after the takes named otherwise (imported ones).
TEST(ListTakes, ByNameFromTheLastWithSizesExportsAndDamagedProjects) {
    Library lib;
    // Chosen to show the rounding to two decimals: 12.346 s is listed as 12.35, and at speed 2 the
    // video lasts 6.173 s, listed as 6.17.
    auto project = project_of(12.346);
    project.zooms = {{1, 2, 1.8f, 0.5f, 0.5f}, {4, 5, 1.8f, 0.5f, 0.5f}};
    project.speed = 2;
    lib.take("2025-01-02 10.11.12", project, 12'499'999);
    lib.take("2025-01-03 08.00.00", project_of(5), 12'500'000);
    lib.take("Damaged", project_of(5), 9'949'999);
    // Cut off after the key, so the project can't be read and the take must be listed without its
    // length and zooms.
    test_support::write_text(lib / "Damaged" / "project.json", "{\"duration\":");
    lib.take("Bad \xff name", project_of(5), 450'000);
    test_support::write_text(lib / "2025-01-02 10.11.12 1080p.mp4", "v");

    Json listed = ok("list_takes", nullptr);
    EXPECT_EQ(listed["library"], lib.folder.path.string());
    // What each folder holds on disk, to a tenth of a MB (the files written may be sparse).
    const auto on_disk = [&](const char* name) {
        // Rounds to tenths of a megabyte: 12,345,678 bytes make 123.46 steps of 100,000, which
        // round to 123 and give 12.3.
        return std::round(static_cast<double>(base::files::held_size(lib / name)) / 100000.0) / 10.0;
    };
    // The order of the takes counts, the order of keys within one doesn't. The damaged take has
    // three members and the others six. Among the dated names, the later date comes first.
    Json expected = Json::array({
        {{"take", "Damaged"}, {"size_mb", on_disk("Damaged")}, {"exported", Json::array()}},
        {{"take", "Bad \uFFFD name"}, {"size_mb", on_disk("Bad \xff name")}, {"exported", Json::array()},
         {"recording_secs", 5.0}, {"video_secs", 5.0}, {"zooms", 0}},
        {{"take", "2025-01-03 08.00.00"}, {"size_mb", on_disk("2025-01-03 08.00.00")}, {"exported", Json::array()},
         {"recording_secs", 5.0}, {"video_secs", 5.0}, {"zooms", 0}},
        {{"take", "2025-01-02 10.11.12"}, {"size_mb", on_disk("2025-01-02 10.11.12")},
         {"exported", Json::array({(lib / "2025-01-02 10.11.12 1080p.mp4").string()})},
         {"recording_secs", 12.35}, {"video_secs", 6.17}, {"zooms", 2}},
    });
    EXPECT_EQ(listed["takes"], expected);
    // Sizes are written as floating-point numbers, whole ones too.
    for (const auto& take : listed["takes"]) EXPECT_TRUE(take["size_mb"].is_number_float()) << take.dump();

    // A library folder that doesn't exist is an empty library and not an error; the path is still
    // given.
    test_support::ScopedEnv missing("QUILLORA_LIBRARY", (lib / "not there").string());
    EXPECT_EQ(ok("list_takes", nullptr), (Json{{"library", (lib / "not there").string()}, {"takes", Json::array()}}));
}

TEST(Describe, TheTakeInFull) {
    Library lib;
    auto project = project_of(20);
    // The times come back to two decimals: 1.004 as 1.0 and 3.336 as 3.34.
    project.zooms = {{1.004, 3.336, 1.8f, 0.25f, 0.75f}};
    project.masks = {quillora_core::mask::Mask::create(0.1f, 0.2f, 0.3f, 0.4f, quillora_core::mask::Cover::Blur, 2, 4, 20)};
    // Two splits make the clips 0 to 5, 5 to 15 and 15 to 20, with midpoints 2.5, 10 and 17.5. The
    // removed part, 4 to 11, holds just the midpoint 10, so clip 2 alone is marked as left out.
    // The video's length goes by the part itself: 20 - 7 = 13 s.
    project.splits = {5, 15};
    project.removed = {{4, 11}};  // holds the middle clip's midpoint, not the whole clip
    project.style.padding = 0.06f;
    project.style.background = quillora_core::project::Gradient{"#111", "#222222"};
    project.denoise = 0.5f;
    auto dir = lib.take("Full", project);
    quillora_core::events::EventLog log;
    log.clicks = {{1, 0.5f, 0.5f}, {2, 0.5f, 0.5f}, {3, 0.5f, 0.5f}};
    ASSERT_TRUE(quillora_core::events::save(log, dir / "events.json"));

    Json d = ok("get_take", {{"take", "Full"}});
    EXPECT_EQ(d["take"], "Full");
    // With a separator at the end, the path's last part is empty; the name must still come out as
    // "Full".
    for (std::string tail : {"/", "//"}) EXPECT_EQ(ok("get_take", {{"take", dir.string() + tail}})["take"], "Full") << tail;
    EXPECT_EQ(d["folder"], dir.string());
    EXPECT_EQ(d["recording_secs"], 20.0);
    EXPECT_EQ(d["video_secs"], 13.0);
    EXPECT_EQ(d["size_px"], Json::array({1920, 1080}));
    EXPECT_EQ(d["clicks"], 3);
    EXPECT_EQ(d["zooms"], Json::parse(R"([{"end":3.34,"scale":1.8,"start":1.0,"x":0.25,"y":0.75,"zoom":1}])"));
    EXPECT_EQ(d["masks"][0]["cover"], "blur");
    // Stored as a float, 0.3 would widen to about 0.3000000119. Equality with the double 0.3 holds
    // because the answer is rounded; the padding of 0.06 is the same case.
    EXPECT_EQ(d["masks"][0]["w"], 0.3);
    EXPECT_EQ(d["clips"], Json::parse(R"([{"clip":1,"end":5.0,"left_out":false,"start":0.0},
        {"clip":2,"end":15.0,"left_out":true,"start":5.0},{"clip":3,"end":20.0,"left_out":false,"start":15.0}])"));
    EXPECT_EQ(d["style"]["padding"], 0.06);
    EXPECT_EQ(d["style"]["background"], Json::parse(R"({"gradient":["#111","#222222"]})"));
    EXPECT_EQ(d["style"]["aspect"], "screen");
    EXPECT_EQ(d["noise_reduction"], 0.5);
    EXPECT_EQ(d["music_pieces"], 0);
    // Blank cutting that is not set leaves its members out altogether, rather than giving null or
    // zero.
    EXPECT_FALSE(d.contains("blank_cutting"));
    EXPECT_FALSE(d.contains("blanks"));

    // The described speed is held between 0.25 and 4, whatever the project stores: 10 becomes 4
    // and 0.1 becomes 0.25, while 1.5 stays.
    struct Speed { double stored, described; } speeds[] = {{10, 4.0}, {0.1, 0.25}, {1.5, 1.5}};
    for (auto s : speeds) {
        project.speed = s.stored;
        lib.take("Speed", project);
        EXPECT_EQ(ok("get_take", {{"take", "Speed"}})["speed"], s.described) << s.stored;
    }

    project.blanks = quillora_core::blanks::BlankParams{};
    project.denoise.reset();
    lib.take("Blanks", project);
    // A damaged pointer log costs the clicks and nothing else: the take is still described in
    // full, with 0 clicks.
    test_support::write_text(lib / "Blanks" / "events.json", "{damaged");
    Json b = ok("get_take", {{"take", "Blanks"}});
    EXPECT_EQ(b["blank_cutting"], Json::parse(R"({"min_pause_secs":1.0,"pauses_cut":0,"pauses_kept":0,"threshold_db":-45.0})"));
    EXPECT_FALSE(b.contains("noise_reduction"));
    EXPECT_EQ(b["clicks"], 0);

    // A damaged project is described by its error, still as an answer.
    test_support::write_text(lib / "Blanks" / "project.json", "[]");
    Json damaged = ok("get_take", {{"take", "Blanks"}});
    // Stops here on a longer answer: a project that is valid JSON of the wrong shape must give the
    // take's name and the error alone.
    ASSERT_EQ(damaged.size(), 2u) << damaged.dump();
    EXPECT_TRUE(damaged["error"].get<std::string>().starts_with("can't read the take's project: ")) << damaged.dump();
    EXPECT_EQ(damaged["take"], "Blanks");
}

// A pointer log that is no file, or far too large to be one, reads as no clicks at once: the
// description neither waits on a pipe nor fills the memory.
TEST(Describe, APointerLogThatIsNoLogHasNoClicks) {
    Library lib;
    auto dir = lib.take("Odd", project_of(10));
    const fs::path log = dir / "events.json";
    // Each plant puts something else under the log's name. An ASSERT inside a plant leaves just
    // that function, so a failed one is reported and the loop goes on.
    struct Case { const char* what; std::function<void()> plant; } cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0); }},
        {"a sparse file of 100 GB", [&] {
             test_support::write_text(log, "");
             // Extends the file without writing data, so the 100 GB is a length and takes almost
             // no room where sparse files are kept.
             ASSERT_EQ(::truncate(log.c_str(), 100'000'000'000), 0);
         }},
        {"a folder", [&] { fs::create_directory(log); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        // Shared and copied into the function, so that a description still running after the five
        // seconds has somewhere valid to write when this pass of the loop has ended.
        auto described = std::make_shared<Json>();
        ASSERT_TRUE(test_support::ends_within(std::chrono::seconds(5), [described] {
            *described = ok("get_take", {{"take", "Odd"}});
        }));
        EXPECT_EQ((*described)["clicks"], 0);
        // The same rule one level down: reading the log directly gives an empty one. It comes
        // after the timed call, so a read that hangs is caught there first.
        EXPECT_TRUE(Take{dir}.events() == quillora_core::events::EventLog{});
        // Frees the name for the next plant, as mkfifo fails on a name already in use. The planted
        // folder is empty, so remove can delete it too.
        fs::remove(log);
    }
}

TEST(Describe, AspectNamesBothWays) {
    using quillora::mcp::one_take::aspect_of;
    using quillora_core::project::Aspect;
    // "screen" stands for the recording's own shape, which the project calls Source; "source"
    // itself is refused below. The match is exact: capitals, "16x9" and a trailing space are all
    // turned down, and the text is repeated as it was given.
    EXPECT_EQ(aspect_of("screen"), Aspect::Source);
    EXPECT_EQ(aspect_of("16:9"), Aspect::Landscape16x9);
    EXPECT_EQ(aspect_of("9:16"), Aspect::Portrait9x16);
    EXPECT_EQ(aspect_of("1:1"), Aspect::Square);
    for (const char* text : {"Screen", "16x9", "16:9 ", "", "source"})
        EXPECT_EQ(aspect_of(text).error().text, std::string("aspect is screen, 16:9, 9:16 or 1:1, not ") + text);
}
