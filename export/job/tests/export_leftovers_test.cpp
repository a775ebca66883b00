// Files beside the takes that merely look like an export's: a person's or another program's
// files, links, pipes and folders. Only an abandoned export's own regular files go; nothing is
// written through a link, and nothing waits on a pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/testing/temp_folder.h"
#include "base/working_files.h"
#include "export/compact/export_mark.h"
#include "export/job/export.h"
#include "export/tests/export_fixture.h"

namespace {

using namespace quillora_export;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempFolder;

enum class Plant { File, Link, Pipe, Folder };

void plant(const fs::path& path, Plant kind, const fs::path& outside) {
    switch (kind) {
        case Plant::File: test_support::write_text(path, "bytes"); break;
        case Plant::Link: fs::create_symlink(outside, path); break;
        case Plant::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
        case Plant::Folder: fs::create_directory(path); break;
    }
}

}  // namespace

TEST(ExportLeftovers, OnlyAnAbandonedExportsOwnFilesGo) {
    TempFolder folder, outside;
    const fs::path kept = outside / "budget.xlsx";
    test_support::write_text(kept, "a person's figures");
    struct Case { std::string name; Plant kind; bool goes; } cases[] = {
        // A killed export's video, its captions and a caption file's temporary.
        {".Old.exporting-123.mp4", Plant::File, true},
        {".Old.exporting-123.srt", Plant::File, true},
        {".Old.exporting-123.vtt", Plant::File, true},
        {".Old.exporting-123.chapters.txt", Plant::File, true},
        {"..Old.exporting-123.vtt.4242.0.1f.tmp", Plant::File, true},
        {".Loop.exporting-4294967295.gif", Plant::File, true},
        // Names an export never makes.
        {".budget.exporting-2024.xlsx", Plant::File, false},
        {".notes.exporting-7", Plant::File, false},
        {".clip.exporting-5.mp4.bak", Plant::File, false},
        {".clip.exporting-5.MP4", Plant::File, false},
        {".clip.exporting-12345678901.mp4", Plant::File, false},
        {".clip.exporting-.mp4", Plant::File, false},
        {"clip.exporting-5.mp4", Plant::File, false},
        {"..clip.exporting-5.mp4.4242.0.1f.tmp", Plant::File, false},
        // Names an export makes, holding what it never makes.
        {".Link.exporting-6.mp4", Plant::Link, false},
        {".Pipe.exporting-7.mp4", Plant::Pipe, false},
        {".Pipe.exporting-7.srt", Plant::Pipe, false},
        {".Folder.exporting-8.gif", Plant::Folder, false},
        // A video that went with its captions' names taken by a link.
        {".Mixed.exporting-9.mp4", Plant::File, true},
        {".Mixed.exporting-9.srt", Plant::Link, false},
        // A running export's files.
        {".Running.exporting-10.mp4", Plant::File, false},
        {".Running.exporting-10.srt", Plant::File, false},
    };
    for (const auto& c : cases) plant(folder / c.name, c.kind, kept);
    auto running = base::working_files::hold(folder / ".Running.exporting-10.mp4");
    ASSERT_TRUE(running) << running.error().text;

    ASSERT_TRUE(test_support::ends_within(5s, [f = folder.path] { remove_abandoned_exports(f); }));
    for (const auto& c : cases)
        EXPECT_EQ(fs::exists(fs::symlink_status(folder / c.name)), !c.goes) << c.name;
    EXPECT_EQ(test_support::read_text(kept), "a person's figures");

    // An export into that folder runs, and leaves every one of them as it was.
    export_fixture::Recording r{.width = 64, .height = 36, .seconds = 0.5, .fps = 10};
    ASSERT_TRUE(export_fixture::make_take(folder / "Take", r, export_fixture::plain_project(r)));
    Progress progress;
    std::atomic<bool> cancel{false};
    auto done = export_video(folder / "Take", folder / "Take.mp4", {.width = 64, .fps = 10, .muted = true}, progress,
                             cancel);
    ASSERT_TRUE(done) << text(done.error());
    for (const auto& c : cases) {
        if (!c.goes) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(folder / c.name))) << c.name;
        }
    }
    EXPECT_EQ(test_support::read_text(kept), "a person's figures");
}

// The mark of running exports in the data folder: what stands there instead of a file makes no
// mark and is never waited on, and nothing is made where a link points.
TEST(ExportLeftovers, TheExportMarkTakesNothingButAFile) {
    TempFolder data, outside;
    const fs::path kept = outside / "notes.txt", absent = outside / "absent.lock";
    test_support::write_text(kept, "a person's notes");
    struct Case { const char* what; Plant kind; fs::path to; } cases[] = {
        {"a link to an outside file", Plant::Link, kept},
        {"a link to a missing outside file", Plant::Link, absent},
        {"a pipe", Plant::Pipe, {}},
        {"a folder", Plant::Folder, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path mark = data / "exporting.lock";
        plant(mark, c.kind, c.to);
        auto marked = std::make_shared<bool>(true), seen = std::make_shared<bool>(true);
        ASSERT_TRUE(test_support::ends_within(5s, [mark, marked, seen] {
            *marked = export_mark::hold(mark).has_value();
            *seen = export_mark::held(mark);
        }));
        EXPECT_FALSE(*marked);
        EXPECT_FALSE(*seen);
        EXPECT_EQ(test_support::read_text(kept), "a person's notes");
        EXPECT_FALSE(fs::exists(absent));
        fs::remove(mark);
    }
}
