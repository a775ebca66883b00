#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "base/testing/fake_programs.h"
#include "desktop_kit/updates/launch.h"
#include "desktop_kit/updates/launch_platform.h"

using namespace desktop_kit;
namespace fs = std::filesystem;
using test_support::eventually;
using test_support::read_text;

TEST(Launch, DetachedProgramRunsInItsOwnSessionOnTheNullDevice) {
    test_support::FakePrograms fakes;
    const fs::path out = fakes.folder / "seen";
    // $$ stays the probe shell's own pid inside $(...), so the links read are the probe's and not
    // the subshell's. Writing to ".part" and renaming means the file appears complete, so the poll
    // below can't catch it half written.
    fakes.add("probe", "i=$(readlink /proc/$$/fd/0); o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2)\n"
                       "n=$(ls /proc/$$/fd | wc -l)\n"
                       "echo $(ps -o ppid= -o sid= -p $$) $i $o $e $n > " + out.string() + ".part\n"
                       "mv " + out.string() + ".part " + out.string());
    ASSERT_TRUE(launch::platform::detach({"probe"}));
    ASSERT_TRUE(eventually([&] { return fs::exists(out); }));
    std::istringstream seen(read_text(out));
    pid_t parent = 0, session = 0;
    std::string in, output, error;
    int fds = 0;
    // Same order as the echo: parent, session, the three stream targets, then the number of open
    // descriptors.
    seen >> parent >> session >> in >> output >> error >> fds;
    EXPECT_NE(parent, getpid());
    EXPECT_NE(session, getsid(0));
    EXPECT_EQ(in, "/dev/null");
    EXPECT_EQ(output, "/dev/null");
    EXPECT_EQ(error, "/dev/null");
    EXPECT_LE(fds, 5);  // 0, 1, 2 and the shell's own, none of ours
    // The middle process was reaped: nothing of ours is left to wait for.
    int status = 0;
    // With no children waitpid gives -1. A positive result would be an ended child that nobody had
    // reaped.
    EXPECT_LE(waitpid(-1, &status, WNOHANG), 0);
}

TEST(Launch, DetachReportsAProgramThatCannotStart) {
    test_support::FakePrograms fakes;
    const fs::path plain = fakes.folder / "plain";
    // Written without execute permission, so starting it is refused with EACCES, while the unknown
    // name above it gives ENOENT.
    std::ofstream(plain) << "not a program";
    auto missing = launch::platform::detach({"no-such-program-here"});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, "No such file or directory");
    auto denied = launch::platform::detach({plain.string()});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().text, "Permission denied");
}

TEST(Launch, OpenAppStartsTheProgramNamedByTheIdentifier) {
    test_support::FakePrograms fakes;
    const fs::path log = fakes.folder / "args";
    fakes.add_recorder("dunmire", log);
    EXPECT_TRUE(launch::open_app("dunmire"));
    EXPECT_TRUE(eventually([&] { return fs::exists(log); }));

    // "fennoway" is shown under a display name; the other identifiers appear as they were given.
    // "../dunmire" and "-dunmire" must fail although a program called "dunmire" can be found.
    struct Case { const char* id; const char* error; } cases[] = {
        {"fennoway", "Fennoway isn't installed: get it at https://site.example/en/apps/fennoway."},
        {"acme", "acme isn't installed: get it at https://site.example/en/apps/acme."},
        {"../dunmire", "../dunmire isn't installed: get it at https://site.example/en/apps/../dunmire."},
        {"-dunmire", "-dunmire isn't installed: get it at https://site.example/en/apps/-dunmire."},
        {"", " isn't installed: get it at https://site.example/en/apps/."},
    };
    for (auto& c : cases) {
        auto r = launch::open_app(c.id, "https://site.example");
        ASSERT_FALSE(r) << c.id;
        EXPECT_EQ(r.error().text, c.error);
    }
}

TEST(Launch, OpenFileAndRevealGoThroughTheOpener) {
    test_support::FakePrograms fakes;
    // The leading dash would look like an option if the bare name were passed on; the expected
    // argument is the full path.
    test_support::write_text(fakes.folder / "-clip.mp4", "x");
    // Opening passes the file itself and revealing passes its folder. For a folder written with a
    // trailing slash, revealing passes the parent of that folder.
    struct Case { bool reveal; fs::path path; fs::path argument; } cases[] = {
        {false, fakes.folder / "-clip.mp4", fakes.folder / "-clip.mp4"},
        {true, fakes.folder / "-clip.mp4", fakes.folder.path},
        {true, fakes.folder.path / "", fakes.folder.path.parent_path()},
    };
    for (auto& c : cases) {
        const fs::path log = fakes.folder / "args";
        // Without this the wait below would be satisfied by the previous case's log.
        fs::remove(log);
        fakes.add_recorder("xdg-open", log);
        auto r = c.reveal ? launch::reveal(c.path) : launch::open_file(c.path);
        ASSERT_TRUE(r) << r.error().text;
        ASSERT_TRUE(eventually([&] { return fs::exists(log); }));
        EXPECT_EQ(test_support::recorded_args(log), std::vector<std::string>{c.argument.string()});
    }
    test_support::ScopedEnv opener("ORVANDEL_OPENER", "my-opener");
    // A log of its own shows that the opener named in the variable ran, as xdg-open writes to the
    // other one.
    const fs::path mine = fakes.folder / "mine";
    fakes.add_recorder("my-opener", mine);
    ASSERT_TRUE(launch::open_file(fakes.folder / "-clip.mp4"));
    EXPECT_TRUE(eventually([&] { return fs::exists(mine); }));
}

TEST(Launch, OpenFileAndRevealRefuseWhatIsGone) {
    test_support::FakePrograms fakes;
    const fs::path log = fakes.folder / "args";
    fakes.add_recorder("xdg-open", log);
    const fs::path gone = fakes.folder / "gone.mp4";
    EXPECT_EQ(launch::open_file(gone).error().text, gone.string() + " isn't there any more.");
    EXPECT_EQ(launch::reveal(gone).error().text, gone.string() + " isn't there any more.");
    test_support::write_text(fakes.folder / "here", "x");
    test_support::ScopedEnv path("PATH", "/nowhere");
    auto r = launch::open_file(fakes.folder / "here");
    ASSERT_FALSE(r);
    // The file is there: what is missing is the opener, and the sentence says which package has it.
    const std::string missing = "No program to open " + (fakes.folder / "here").string() + " is installed: install ";
    EXPECT_EQ(r.error().text, missing + "xdg-utils.");
    EXPECT_EQ(launch::reveal(fakes.folder / "here").error().text, missing + "xdg-utils.");
    test_support::ScopedEnv opener("ORVANDEL_OPENER", "my-opener");
    EXPECT_EQ(launch::open_file(fakes.folder / "here").error().text, missing + "my-opener.");
    // The recorder never ran: the first calls stopped at the missing file, the later ones at the
    // missing opener.
    EXPECT_FALSE(fs::exists(log));
}
