// Working files of killed writers: a file its writer holds stays, one whose writer ended goes,
// and files of one group go together; nothing but a regular file is ever taken for one.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/testing/temp_folder.h"
#include "base/working_files.h"

namespace fs = std::filesystem;
namespace wf = base::working_files;
using namespace std::chrono_literals;

namespace {

// Names ".x.work-{n}" and ".x.work-{n}.srt" belong to group ".x.work-{n}".
void clean(const fs::path& folder) {
    wf::remove_abandoned(
        folder, [](std::string_view name) { return name.starts_with(".x.work-"); },
        [](std::string_view name) { return std::string(name.substr(0, name.find('.', 8))); });
}

}  // namespace

TEST(WorkingFiles, HeldFilesStayAndAbandonedOnesGo) {
    test_support::TempFolder folder;
    test_support::write_text(folder / ".x.work-1", "left by a killed export");
    test_support::write_text(folder / ".x.work-1.srt", "its captions");
    test_support::write_text(folder / "x.mp4", "a finished video");
    auto held = wf::hold(folder / ".x.work-2");
    ASSERT_TRUE(held) << held.error().text;
    test_support::write_text(folder / ".x.work-2.srt", "captions of the running export");

    clean(folder.path);
    EXPECT_FALSE(fs::exists(folder / ".x.work-1"));
    EXPECT_FALSE(fs::exists(folder / ".x.work-1.srt"));
    EXPECT_TRUE(fs::exists(folder / ".x.work-2")) << "its writer runs";
    EXPECT_TRUE(fs::exists(folder / ".x.work-2.srt")) << "it goes with its group";
    EXPECT_TRUE(fs::exists(folder / "x.mp4"));
    EXPECT_FALSE(wf::hold(folder / ".x.work-2")) << "a second writer of one file";

    *held = wf::Hold();
    clean(folder.path);
    EXPECT_FALSE(fs::exists(folder / ".x.work-2"));
    EXPECT_FALSE(fs::exists(folder / ".x.work-2.srt"));
}

TEST(WorkingFiles, AKilledWritersFileGoes) {
    test_support::TempFolder folder;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = wf::hold(folder / ".x.work-7");
        char c = held ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    clean(folder.path);
    EXPECT_TRUE(fs::exists(folder / ".x.work-7")) << "the writer still runs";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    clean(folder.path);
    EXPECT_FALSE(fs::exists(folder / ".x.work-7"));
    ::close(ready[0]);
    ::close(ready[1]);
}

// What a person or another program left under a working file's name is never written through,
// waited on or taken for a leftover.
TEST(WorkingFiles, ANameHoldingAnythingButAFileIsRefusedAndKept) {
    test_support::TempFolder folder, outside;
    const fs::path kept = outside / "budget.xlsx", absent = outside / "absent.mov";
    test_support::write_text(kept, "a person's figures");
    struct Case { const char* what; std::function<void(const fs::path&)> plant; const char* cause; } cases[] = {
        {"a link to an outside file", [&](const fs::path& p) { fs::create_symlink(kept, p); }, "it is a link, not a file"},
        {"a link to a missing outside file", [&](const fs::path& p) { fs::create_symlink(absent, p); },
         "it is a link, not a file"},
        {"a pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a pipe, not a file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path name = folder / ".x.work-1";
        c.plant(name);
        auto error = std::make_shared<std::string>();
        ASSERT_TRUE(test_support::ends_within(5s, [name, error] {
            auto held = wf::hold(name);
            *error = held ? "held" : held.error().text;
        }));
        EXPECT_EQ(*error, "Can't open " + name.string() + ": " + c.cause);
        ASSERT_TRUE(test_support::ends_within(5s, [f = folder.path] { clean(f); }));
        EXPECT_TRUE(fs::exists(fs::symlink_status(name))) << "not a file this program made";
        EXPECT_EQ(test_support::read_text(kept), "a person's figures");
        EXPECT_FALSE(fs::exists(absent));
        fs::remove(name);
    }
}

TEST(WorkingFiles, OnlyTheRegularFilesOfAnAbandonedGroupGo) {
    test_support::TempFolder folder, outside;
    const fs::path kept = outside / "clip.srt";
    test_support::write_text(kept, "a person's captions");
    test_support::write_text(folder / ".x.work-1", "left by a killed export");
    fs::create_symlink(kept, folder / ".x.work-1.srt");
    ASSERT_EQ(::mkfifo((folder / ".x.work-1.vtt").c_str(), 0600), 0);
    fs::create_directory(folder / ".x.work-1.txt");
    ASSERT_TRUE(test_support::ends_within(5s, [f = folder.path] { clean(f); }));
    EXPECT_FALSE(fs::exists(folder / ".x.work-1"));
    EXPECT_TRUE(fs::is_symlink(folder / ".x.work-1.srt"));
    EXPECT_TRUE(fs::is_fifo(folder / ".x.work-1.vtt"));
    EXPECT_TRUE(fs::is_directory(folder / ".x.work-1.txt"));
    EXPECT_EQ(test_support::read_text(kept), "a person's captions");
}

TEST(WorkingFiles, AMovedFileMustStillBeTheOneHeld) {
    test_support::TempFolder folder, outside;
    const fs::path work = folder / ".x.work-1", target = folder / "screen.mov", kept = outside / "other.mov";
    test_support::write_text(target, "the recording");
    test_support::write_text(kept, "someone else's video");
    auto held = wf::hold(work);
    ASSERT_TRUE(held) << held.error().text;
    fs::remove(work);
    fs::create_symlink(kept, work);
    auto moved = wf::move_into_place(*held, work, target);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text,
              "Can't move " + work.string() + " to " + target.string() + ": it is no longer the file that was written");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(test_support::read_text(target), "the recording");

    fs::remove(work);
    auto again = wf::hold(work);
    ASSERT_TRUE(again) << again.error().text;
    test_support::write_text(work, "the new recording");
    ASSERT_TRUE(wf::move_into_place(*again, work, target));
    EXPECT_EQ(test_support::read_text(target), "the new recording");
    EXPECT_FALSE(fs::exists(work));
}

// A process ending without unwinding removes what it was still writing, and nothing else: not
// a file it moved into place, nor what took the name of one since, nor a link put in its place.
TEST(WorkingFiles, AStopRemovesOnlyTheFilesThisProcessStillWrites) {
    test_support::TempFolder folder, outside;
    const fs::path running = folder / ".x.work-1", finished = folder / ".x.work-2", replaced = folder / ".x.work-3";
    const fs::path kept = outside / "other.mov";
    test_support::write_text(kept, "someone else's video");
    auto a = wf::hold(running), b = wf::hold(finished), c = wf::hold(replaced);
    ASSERT_TRUE(a && b && c);
    test_support::write_text(finished, "the video");
    ASSERT_TRUE(wf::move_into_place(*b, finished, folder / "x.mp4"));
    test_support::write_text(finished, "a later file of that name");
    fs::remove(replaced);
    fs::create_symlink(kept, replaced);
    test_support::write_text(folder / ".x.work-4", "another writer's file");

    wf::remove_own();
    EXPECT_FALSE(fs::exists(running));
    EXPECT_EQ(test_support::read_text(folder / "x.mp4"), "the video");
    EXPECT_EQ(test_support::read_text(finished), "a later file of that name");
    EXPECT_TRUE(fs::is_symlink(replaced));
    EXPECT_EQ(test_support::read_text(kept), "someone else's video");
    EXPECT_TRUE(fs::exists(folder / ".x.work-4"));
}

// Once a file is let go, moved into place or released, a later file under its name is another
// process's, even when it has the very same identity (an inode used again; here a second name
// of the old file, put back under the working name).
TEST(WorkingFiles, AStopForgetsFilesNoLongerHeld) {
    struct Case {
        std::string what;
        std::function<void(wf::Hold&, const fs::path& work, const fs::path& folder)> end;
    } cases[] = {
        {"let go", [](wf::Hold& held, const fs::path& work, const fs::path& folder) {
             fs::create_hard_link(work, folder / "same inode");
             wf::let_go(std::move(held), work);
             fs::rename(folder / "same inode", work);
         }},
        {"moved into place", [](wf::Hold& held, const fs::path& work, const fs::path& folder) {
             ASSERT_TRUE(wf::move_into_place(held, work, folder / "screen.mov"));
             fs::create_hard_link(folder / "screen.mov", work);
         }},
        {"removed", [](wf::Hold& held, const fs::path& work, const fs::path& folder) {
             fs::create_hard_link(work, folder / "same inode");
             fs::remove(work);
             held = wf::Hold();
             fs::rename(folder / "same inode", work);
         }},
        // A leftover a later writer takes over is that writer's.
        {"released where it lies", [](wf::Hold& held, const fs::path&, const fs::path&) { held = wf::Hold(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder folder;
        const fs::path work = folder / ".x.work-1";
        auto held = wf::hold(work);
        ASSERT_TRUE(held) << held.error().text;
        test_support::write_text(work, "the later file");
        ASSERT_NO_FATAL_FAILURE(c.end(*held, work, folder.path));
        wf::remove_own();
        EXPECT_TRUE(fs::exists(work));
    }
}

// A cleaner holds a file nobody works on for the moment it takes to remove it; a new working
// file made in that moment is made again, never refused as another writer's.
TEST(WorkingFiles, MakingAFileNeverLosesToACleaner) {
    test_support::TempFolder folder;
    std::atomic<bool> stop{false};
    std::thread cleaner([&] {
        while (!stop) clean(folder.path);
    });
    int refused = 0;
    std::string last;
    for (int i = 0; i < 20'000; ++i) {
        auto held = wf::hold(folder / ".x.work-1");
        if (!held) {
            ++refused;
            last = held.error().text;
        }
    }
    stop = true;
    cleaner.join();
    EXPECT_EQ(refused, 0) << last;
}
