/*
 * Runs the search for ffmpeg and the download behind it against made-up folders and a local
 * server, and against the ffmpeg installed on this machine. Most of the control lies in a Places
 * filled by hand, so the test and not the environment decides which folders are searched. The
 * Ensure tests pass their own download site as well, so the real one isn't asked. The last test
 * feeds the encoders named by platform to the program that the search finds.
 */
#include <gtest/gtest.h>

#include "base/process.h"
#include "base/testing/http_server.h"
#include "base/testing/temp_folder.h"
#include "export/common/platform.h"
#include "export/ffmpeg/ffmpeg.h"

namespace quillora_export {
namespace {
namespace fs = std::filesystem;
using test_support::TempFolder;

// The run bit matters: a file from write_text alone is passed over by the search.
void program(const fs::path& file) {
    fs::create_directories(file.parent_path());
    test_support::write_text(file, "#!/bin/sh\necho ffmpeg\n");
    fs::permissions(file, fs::perms::owner_all);
}

TEST(Search, CandidatesInOrder) {
    // The empty part between the two colons gives no candidate, so the list has 1 + 2 + 2 + 1 = 6
    // paths.
    Places p{"/t", "/a::/b", {"/s1", "/s2"}, "/w"};
    std::vector<fs::path> want{"/t/ffmpeg", "/a/ffmpeg", "/b/ffmpeg", "/s1/ffmpeg", "/s2/ffmpeg", "/w/ffmpeg"};
    EXPECT_EQ(candidates(p), want);
    p.path.reset();  // no PATH: no folders of it
    EXPECT_EQ(candidates(p).size(), 4u);
}

TEST(Search, FirstExecutableFileWins) {
    TempFolder root;
    Places p{root / "tools", (root / "a").string() + ":" + (root / "b").string(), {root / "usr-bin"}, root / "tarrowby"};
    struct Case { const char* what; std::vector<fs::path> programs; std::function<void()> extra; std::optional<fs::path> want; } cases[] = {
        {"tools folder first", {p.tools / "ffmpeg", root / "a/ffmpeg", root / "usr-bin/ffmpeg"}, {}, p.tools / "ffmpeg"},
        {"PATH before the system folders", {root / "b/ffmpeg", root / "usr-bin/ffmpeg"}, {}, root / "b/ffmpeg"},
        {"a folder named ffmpeg is skipped", {root / "b/ffmpeg"}, [&] { fs::create_directories(root / "a/ffmpeg"); },
         root / "b/ffmpeg"},
        {"a file that can't run is skipped", {root / "usr-bin/ffmpeg"},
         [&] { test_support::write_text(root / "a/ffmpeg", "data"); }, root / "usr-bin/ffmpeg"},
        {"a link to a program counts", {root / "tarrowby/real"},
         [&] { fs::create_directories(root / "b"); fs::create_symlink(root / "tarrowby/real", root / "b/ffmpeg"); },
         root / "b/ffmpeg"},
        {"the sibling app's copy last", {root / "tarrowby/ffmpeg"}, {}, root / "tarrowby/ffmpeg"},
        {"nothing anywhere", {}, {}, std::nullopt},
    };
    for (auto& c : cases) {
        // The cases share one root; a program left in the tools folder would win the later ones.
        for (auto& e : fs::directory_iterator(root.path)) fs::remove_all(e.path());
        for (auto& f : c.programs) program(f);
        if (c.extra) c.extra();
        // The link case expects the link's own path, not that of its target.
        EXPECT_EQ(ffmpeg(p), c.want) << c.what;
    }
}

TEST(Search, FindsTheMachinesFfmpeg) {
    // Debian's ffmpeg is installed here; the search must find it through PATH or /usr/bin.
    auto found = ffmpeg();
    ASSERT_TRUE(found);
    auto ran = base::process::run([&] {
        auto c = tools::command(*found);
        c.argv.push_back("-version");
        return c;
    }());
    EXPECT_TRUE(ran && ran->ok());
}

TEST(Ensure, UsesAFoundProgramWithoutAsking) {
    TempFolder root;
    program(root / "bin/ffmpeg");
    Places p{root / "tools", (root / "bin").string(), {}, root / "none"};
    // Nothing listens on this port, so a download would fail and the test with it.
    tools::Download nowhere{"http://127.0.0.1:" + std::to_string(test_support::closed_port()), "linux", "amd64",
                            http::config()};
    auto got = ensure_ffmpeg(p, nowhere, [](float) {}, [] { return false; });
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, root / "bin/ffmpeg");
}

TEST(Ensure, DownloadFailureIsFfmpegMissing) {
    TempFolder root;
    Places p{root / "tools", std::nullopt, {}, root / "none"};
    test_support::HttpServer server([](const test_support::Received&) {
        return test_support::Answer{.body = "late", .delay = std::chrono::seconds(30)};
    });
    tools::Download site{server.base(), "linux", "amd64", http::config()};
    int asked = 0;
    // Three questions are answered no and the fourth yes, long before the delayed answer is due.
    auto got = ensure_ffmpeg(p, site, [](float) {}, [&] { return ++asked > 3; });
    ASSERT_FALSE(got);
    EXPECT_TRUE(is_ffmpeg_missing(got.error()));
    EXPECT_EQ(text(got.error()), "Getting ffmpeg: cancelled");
}

// The encoder names and their arguments must be ones this machine's ffmpeg accepts.
TEST(Platform, EncodersRun) {
    auto found = ffmpeg();
    ASSERT_TRUE(found);
    for (auto enc : {platform::h264(), platform::hevc()}) {
        auto c = tools::command(*found);
        // ffmpeg makes 0.2 seconds of a red picture itself and the null output drops the result,
        // so no media file is needed.
        c.argv.insert(c.argv.end(), {"-v", "error", "-nostdin", "-f", "lavfi", "-i", "color=c=red:s=64x64:d=0.2",
                                     "-c:v", enc.name});
        c.argv.insert(c.argv.end(), enc.extra.begin(), enc.extra.end());
        c.argv.insert(c.argv.end(), {"-f", "null", "-"});
        auto ran = base::process::run(c);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(ran->ok()) << enc.name << ": " << ran->error;
        // Exit code 0 isn't enough: at log level error, text here is a complaint.
        EXPECT_EQ(ran->error, "") << enc.name;
    }
}

}  // namespace
}  // namespace quillora_export
