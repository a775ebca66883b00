// Working files of killed writers: a file its writer holds stays, one whose writer ended goes,
// and files of one group go together.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "base/testing/temp_folder.h"
#include "base/working_files.h"

namespace fs = std::filesystem;
namespace wf = base::working_files;

namespace {

// Names ".x.work-{n}" and ".x.work-{n}.srt" belong to group ".x.work-{n}".
void clean(const fs::path& folder) {
    // The prefix is eight characters long, so the search for a dot starts after it.
    // ".x.work-1.srt" is cut at index 9 to ".x.work-1"; a name with no further dot is kept whole,
    // which puts both in one group.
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
    // hold() also creates the file, as nothing else here writes ".x.work-2". The hold has to
    // outlive the first clean.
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
    // The empty Hold assigned above ended the hold, so the whole group now counts as abandoned.
    clean(folder.path);
    EXPECT_FALSE(fs::exists(folder / ".x.work-2"));
    EXPECT_FALSE(fs::exists(folder / ".x.work-2.srt"));
}

TEST(WorkingFiles, AKilledWritersFileGoes) {
    test_support::TempFolder folder;
    int ready[2];
    // The pipe tells the parent that the child has its hold; without it the first clean could run
    // before the file exists.
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto held = wf::hold(folder / ".x.work-7");
        char c = held ? 'y' : 'n';
        (void)::write(ready[1], &c, 1);
        // The child stays here until it is killed, so `held` is never destroyed and the hold can
        // end only with the process.
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    clean(folder.path);
    EXPECT_TRUE(fs::exists(folder / ".x.work-7")) << "the writer still runs";
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // SIGKILL takes effect at its own time; waitpid has made sure the writer is gone before this
    // clean.
    clean(folder.path);
    EXPECT_FALSE(fs::exists(folder / ".x.work-7"));
    ::close(ready[0]);
    ::close(ready[1]);
}
