// Lock files lie among files of people and other programs: whatever stands under the name, an
// open never follows a link, never waits, and refuses anything but a regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/file_lock.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TempFolder;

TEST(FileLock, OpensOnlyARegularFileWhateverIsPlantedUnderTheName) {
    TempFolder folder, outside;
    // `kept` would show a write through a link, and `absent` would show a file made through a link
    // that leads nowhere.
    const fs::path kept = outside / "notes.txt", absent = outside / "absent.lock";
    test_support::write_text(kept, "a person's notes");
    // Each case puts one thing under the lock's name; `cause` is the end of the message expected
    // for it.
    struct Case { const char* what; std::function<void(const fs::path&)> plant; const char* cause; } cases[] = {
        {"a link to an outside file", [&](const fs::path& p) { fs::create_symlink(kept, p); }, "it is a link, not a file"},
        {"a link to a missing outside file", [&](const fs::path& p) { fs::create_symlink(absent, p); },
         "it is a link, not a file"},
        {"a pipe nobody reads", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "it is a pipe, not a file"},
        {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "it is a folder, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path lock = folder / (std::string(c.what) + ".lock");
        c.plant(lock);
        // Both modes must refuse alike: `Create` may not make the missing target of a link, and
        // `Fail` must name what stands there rather than call it absent.
        for (auto missing : {base::file_lock::Missing::Create, base::file_lock::Missing::Fail}) {
            // Held by shared pointer and captured by copy, because an open that blocks on the pipe
            // is left running by `ends_within` and may outlive this round.
            auto error = std::make_shared<std::string>();
            ASSERT_TRUE(test_support::ends_within(5s, [lock, missing, error] {
                auto opened = base::file_lock::open(lock, missing);
                *error = opened ? "opened" : opened.error().text;
            }));
            EXPECT_EQ(*error, "Can't open " + lock.string() + ": " + c.cause);
        }
        EXPECT_EQ(test_support::read_text(kept), "a person's notes");
        EXPECT_FALSE(fs::exists(absent)) << "nothing is made outside";
    }
}

TEST(FileLock, ARegularFileIsMadeOrTakenAndLocked) {
    TempFolder folder;
    const fs::path lock = folder / "x.lock";
    // With `Fail` a missing file is an error, and the attempt leaves nothing behind under the
    // name.
    EXPECT_FALSE(base::file_lock::open(lock, base::file_lock::Missing::Fail));
    EXPECT_FALSE(fs::exists(lock));
    auto made = base::file_lock::open(lock);
    ASSERT_TRUE(made) << made.error().text;
    ASSERT_TRUE(base::file_lock::try_lock(*made));
    EXPECT_TRUE(base::file_lock::still_at(*made, lock));
    // A second, separate handle to the same file in the same process. It is refused both kinds of
    // lock, so the lock belongs to the handle and not to the process as a whole.
    auto again = base::file_lock::open(lock, base::file_lock::Missing::Fail);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_FALSE(base::file_lock::try_lock(*again)) << "the first handle holds it";
    EXPECT_FALSE(base::file_lock::try_lock_shared(*again));

    // The handle still has its file open, but the name no longer leads to it.
    fs::rename(lock, folder / "moved.lock");
    EXPECT_FALSE(base::file_lock::still_at(*made, lock));
    // Following this link would arrive at the very file `made` holds, so the check has to look at
    // the name itself.
    fs::create_symlink(folder / "moved.lock", lock);
    EXPECT_FALSE(base::file_lock::still_at(*made, lock)) << "a link to the same file is not the file";
}
