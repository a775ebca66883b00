// The former-name bundle: where it is looked for, and its removal with running copies ended.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>
#include <thread>

#include "app/window/old_app.h"
#include "app/window/platform.h"
#include "app/window/tests/environment.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using namespace quillora;

namespace {

// Without the executable only the folders are made, which is how a test gets a bundle that must
// not be found.
fs::path bundle_in(const fs::path& folder, bool with_executable = true) {
    fs::path bundle = folder / "Tarnwick.app";
    fs::create_directories(bundle / "Contents/MacOS");
    if (with_executable) std::ofstream(bundle / "Contents/MacOS/tarnwick") << "#!/bin/sh\n";
    return bundle;
}

}  // namespace

TEST(OldApp, FindLooksInBothFoldersInOrder) {
    test_support::TempFolder tmp;
    fs::path system = tmp / "Applications", home = tmp / "home/Applications";
    fs::create_directories(system);
    fs::create_directories(home);
    // The second argument is the path of the running program; nullopt leaves it out of the
    // decision.
    EXPECT_FALSE(old_app::find_in({system, home}, std::nullopt));

    fs::path in_home = bundle_in(home);
    EXPECT_EQ(old_app::find_in({system, home}, std::nullopt), in_home);

    bundle_in(system, false);  // a folder without its executable is not an installed bundle
    EXPECT_EQ(old_app::find_in({system, home}, std::nullopt), in_home);

    // Adds the executable to the folder made above. Both places now hold a full bundle, and the
    // one listed first wins.
    fs::path first = bundle_in(system);
    EXPECT_EQ(old_app::find_in({system, home}, std::nullopt), first);
    // Running from inside the first one found: nothing, even with a second copy in home.
    EXPECT_FALSE(old_app::find_in({system, home}, first / "Contents/MacOS/tarnwick"));
    // A path that merely starts with the same letters is elsewhere.
    EXPECT_EQ(old_app::find_in({system, home}, fs::path(first.string() + "2/Contents/MacOS/tarnwick")), first);
}

// To kill(), 0 means the caller's own process group and -1 every process it may signal, and 1 is
// the init process. Of the five ids offered only 4242 is an ordinary process other than the test
// itself, so only that one may be signalled.
TEST(OldApp, RemoveSignalsOnlyRealOtherProcesses) {
    std::vector<int> signalled;
    old_app::System system{[](const fs::path&) { return std::vector<int>{0, -1, 1, static_cast<int>(::getpid()), 4242}; },
                           [&](int pid) { signalled.push_back(pid); }, [](const fs::path&) -> base::Result<void> {
                               return {};
                           }};
    EXPECT_TRUE(old_app::remove("/nowhere/Tarnwick.app", system));
    EXPECT_EQ(signalled, std::vector<int>{4242});
}

TEST(OldApp, RemoveEndsRunningCopiesAndTrashesTheBundle) {
    // Empties the Trash, where an earlier item of the same name would make this bundle land under
    // another one.
    window_tests::reset();
    test_support::TempFolder tmp;
    fs::path bundle = bundle_in(tmp / "Applications");
    fs::path exe = bundle / "Contents/MacOS/tarnwick";
    // A real program replaces the script, because /proc names the interpreter as the executable of
    // a running script, and the copies would not be found by the bundle's path.
    fs::copy_file("/bin/sleep", exe, fs::copy_options::overwrite_existing);
    fs::create_directories(tmp / "elsewhere");
    // The same file name in another folder: matching by name alone would end this one too.
    fs::path other = tmp / "elsewhere/tarnwick";
    fs::copy_file("/bin/sleep", other);

    auto start = [](const fs::path& program) {
        base::process::Command c;
        c.argv = {program.string(), "60"};
        auto child = base::process::spawn(c);
        EXPECT_TRUE(child) << (child ? "" : child.error().text);
        return std::move(*child);
    };
    auto a = start(exe), b = start(exe), c = start(other);
    // The copies show their executable in /proc once they run it.
    for (int i = 0; i < 200 && old_app::system().processes(exe).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts at most 200 times 10 ms, 2 seconds, so a copy that never starts fails
    // here instead of hanging the test.
    EXPECT_EQ(old_app::system().processes(exe).size(), 2u);

    ASSERT_TRUE(old_app::remove(bundle));
    for (auto* child : {&a, &b}) {
        auto done = base::process::wait(*child);
        ASSERT_TRUE(done);
        // Left alone, sleep would end by itself after 60 seconds with no signal, so SIGTERM shows
        // that remove() ended it.
        EXPECT_EQ(done->signal, SIGTERM);
    }
    EXPECT_FALSE(fs::exists(bundle));
    EXPECT_TRUE(fs::exists(window_tests::environment().data / "Trash/files/Tarnwick.app/Contents/MacOS/tarnwick"));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(c.pid, 0), 0) << "a copy elsewhere was signalled";
    EXPECT_EQ(old_app::system().processes(other), std::vector<int>{c.pid});
    base::process::kill(c);

    // The bundle is already in the Trash, so a second removal has nothing to move and must say why
    // it failed.
    auto again = old_app::remove(bundle);
    ASSERT_FALSE(again);
    EXPECT_FALSE(again.error().text.empty());
}
