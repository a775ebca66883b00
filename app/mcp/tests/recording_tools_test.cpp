// The recording tools' time-outs and the import of an outside video.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/mcp/recording_tools.h"
#include "base/process.h"
#include "take_fixture.h"

namespace fs = std::filesystem;
using mcp_fixture::Json;
using mcp_fixture::refused;

// Checks the recording tools without recording anything: how long a start may wait for a given
// countdown, which file arguments an import turns down, and what a finished import answers. Each
// import test sets up a takes library first, since the tools find it through the environment.
// Refusals are compared word for word, because that text is what the caller gets to act on.
TEST(RecordingTools, StartWaitsLongerByTheCountdown) {
    auto wire = [](const char* text) { return *desktop_kit::mcp::parse(text); };
    // The wait is 120 seconds plus the countdown: 5 gives 125, and 50 is held to 10, so 130. A
    // countdown left out, negative, fractional or in quotes counts as 3, hence 123; so does 5.0,
    // which isn't written as a whole number.
    struct { const char* arguments; int secs; } cases[] = {
        {"{}", 123}, {"null", 123}, {"{\"countdown_secs\":0}", 120}, {"{\"countdown_secs\":5}", 125},
        {"{\"countdown_secs\":10}", 130}, {"{\"countdown_secs\":50}", 130}, {"{\"countdown_secs\":3.5}", 123},
        {"{\"countdown_secs\":5.0}", 123}, {"{\"countdown_secs\":-2}", 123}, {"{\"countdown_secs\":\"5\"}", 123},
    };
    for (auto c : cases)
        EXPECT_EQ(quillora::mcp::recording::start_timeout(wire(c.arguments)).count(), c.secs) << c.arguments;
}

TEST(RecordingTools, ImportRefusesWhatIsNoAbsoluteFile) {
    mcp_fixture::Library library;
    EXPECT_EQ(refused("import_video", {{"file", "movie.mp4"}}), "no file at movie.mp4: give the video's absolute path");
    // A folder exists and its path is absolute, yet it is refused like a missing file.
    EXPECT_EQ(refused("import_video", {{"file", library.folder.path.string()}}),
              "no file at " + library.folder.path.string() + ": give the video's absolute path");
    EXPECT_EQ(refused("import_video", {{"file", 42}}),
              "file should be a text in quotes, not 42. Nothing was saved: call the tool again with file written that way.");
    EXPECT_EQ(refused("import_video", Json::object()), "file is required: the video's absolute path");
    EXPECT_EQ(refused("import_video", nullptr), "file is required: the video's absolute path");
}

TEST(RecordingTools, ImportAnswersAsGetTakeDoes) {
    mcp_fixture::Library library;
    test_support::TempFolder outside;
    const fs::path movie = outside / "My movie.mp4";
    auto made = base::process::run({.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                             "testsrc=size=320x240:rate=10:duration=2", "-c:v", "libx264", "-preset",
                                             "ultrafast", "-pix_fmt", "yuv420p", movie.string()}});
    ASSERT_TRUE(made && made->ok());
    auto imported = mcp_fixture::ok("import_video", {{"file", movie.string()}});
    ASSERT_TRUE(imported.is_object());
    // The take is named after the file, without its extension.
    EXPECT_EQ(imported["take"], "My movie");
    EXPECT_EQ(imported, mcp_fixture::ok("get_take", {{"take", "My movie"}}));
}
