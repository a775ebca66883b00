// The preview's copies in the user's cache folder: fresh only for the recording they were made
// of, held within a bound by removing the least recently used first, gone with their take.
#include "app/shell/preview_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "base/testing/temp_folder.h"
#include "base/working_files.h"

namespace fs = std::filesystem;
namespace cache = quillora::preview_cache;
using namespace std::chrono_literals;
using test_support::TempFolder;

namespace {

fs::path take_in(const TempFolder& lib, const std::string& name) {
    fs::create_directories(lib / name);
    test_support::write_text(lib / name / "screen.mov", "a recording");
    return lib / name;
}

// A copy as the editor makes it: the recording's time, then noted as made.
void make_copy(const fs::path& dir, const fs::path& take, size_t bytes, uintmax_t limit = cache::bound) {
    fs::create_directories(dir);
    const auto f = cache::files_of(dir, take);
    test_support::write_text(f.copy, std::string(bytes, 'x'));
    fs::last_write_time(f.copy, fs::last_write_time(take / "screen.mov"));
    cache::made(dir, take, limit);
}

void used_at(const fs::path& dir, const fs::path& take, fs::file_time_type when) {
    fs::last_write_time(cache::files_of(dir, take).owner, when);
}

}  // namespace

TEST(PreviewCache, TheCacheFolderIsTheUsersOwn) {
    test_support::ScopedEnv xdg("XDG_CACHE_HOME", "/x/cache");
    EXPECT_EQ(cache::folder(), fs::path("/x/cache/quillora/previews"));
}

TEST(PreviewCache, ACopyIsFreshOnlyForTheRecordingItWasMadeOf) {
    TempFolder lib, dir;
    const auto take = take_in(lib, "T");
    EXPECT_FALSE(cache::fresh(dir.path, take));
    make_copy(dir.path, take, 1000);
    EXPECT_EQ(cache::fresh(dir.path, take), cache::files_of(dir.path, take).copy);
    EXPECT_EQ(cache::files_of(dir.path, take).copy, cache::files_of(dir.path, lib / "." / "T" / "").copy)
        << "one take, however its path is written";
    EXPECT_NE(cache::files_of(dir.path, take).copy, cache::files_of(dir.path, take_in(lib, "U")).copy);
    // Compacted: the recording replaced.
    fs::last_write_time(take / "screen.mov", fs::last_write_time(take / "screen.mov") + 1s);
    EXPECT_FALSE(cache::fresh(dir.path, take));
    cache::forget(dir.path, take);
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, take).copy));
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, take).owner));
}

// Over the bound, the copies used longest ago go first; the one just made stays, and so does
// one used again since it was made.
TEST(PreviewCache, TheLeastRecentlyUsedGoFirstAboveTheBound) {
    TempFolder lib, dir;
    const auto a = take_in(lib, "A"), b = take_in(lib, "B"), c = take_in(lib, "C"), d = take_in(lib, "D");
    constexpr size_t copy = 200'000;
    constexpr uintmax_t limit = 3 * copy + 3 * 4096 * 4;  // three copies with their notes, not four
    const auto now = fs::file_time_type::clock::now();
    make_copy(dir.path, a, copy, limit);
    make_copy(dir.path, b, copy, limit);
    make_copy(dir.path, c, copy, limit);
    used_at(dir.path, a, now - 3h);
    used_at(dir.path, b, now - 2h);
    used_at(dir.path, c, now - 1h);
    ASSERT_TRUE(cache::fresh(dir.path, a));  // played again: now the latest used
    make_copy(dir.path, d, copy, limit);
    EXPECT_TRUE(fs::exists(cache::files_of(dir.path, a).copy));
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, b).copy)) << "the least recently used";
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, b).owner));
    EXPECT_TRUE(fs::exists(cache::files_of(dir.path, c).copy));
    EXPECT_TRUE(fs::exists(cache::files_of(dir.path, d).copy));

    // A copy larger than the bound pushes out every other and stays itself.
    const auto e = take_in(lib, "E");
    make_copy(dir.path, e, 4 * copy, limit);
    for (const auto& gone : {a, c, d}) EXPECT_FALSE(fs::exists(cache::files_of(dir.path, gone).copy)) << gone;
    EXPECT_TRUE(fs::exists(cache::files_of(dir.path, e).copy));
}

// At launch: the copies of takes that went, copies nobody owns and a killed copy's working file
// go; a take's living copy and a copy being written stay.
TEST(PreviewCache, LaunchRemovesWhatNoTakeNeeds) {
    TempFolder lib, dir;
    const auto kept = take_in(lib, "kept"), trashed = take_in(lib, "trashed"), killed = take_in(lib, "killed"),
               writing = take_in(lib, "writing");
    make_copy(dir.path, kept, 1000);
    make_copy(dir.path, trashed, 1000);
    fs::remove_all(trashed);
    test_support::write_text(dir / "0123456789abcdef0123456789abcdef.mov", "nobody's");
    test_support::write_text(cache::files_of(dir.path, killed).working, "half a copy");
    auto held = base::working_files::hold(cache::files_of(dir.path, writing).working);
    ASSERT_TRUE(held);

    cache::tidy(dir.path);
    EXPECT_TRUE(fs::exists(cache::files_of(dir.path, kept).copy));
    EXPECT_EQ(cache::fresh(dir.path, kept), cache::files_of(dir.path, kept).copy);
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, trashed).copy));
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, trashed).owner));
    EXPECT_FALSE(fs::exists(dir / "0123456789abcdef0123456789abcdef.mov"));
    EXPECT_FALSE(fs::exists(cache::files_of(dir.path, killed).working));
    EXPECT_TRUE(fs::exists(cache::files_of(dir.path, writing).working));
}

// A take whose copy a compaction under way will make is awaited until that ends, once per job.
TEST(PreviewCache, ACopyAwaitedUntilItsJobEnds) {
    TempFolder lib;
    const auto take = take_in(lib, "T");
    EXPECT_FALSE(cache::awaited(take));
    cache::await(take);
    cache::await(take);
    EXPECT_TRUE(cache::awaited(lib / "T" / ""));
    cache::arrived(take);
    EXPECT_TRUE(cache::awaited(take));
    cache::arrived(take);
    EXPECT_FALSE(cache::awaited(take));
}

// The compaction that tells a copy's arrival is a detached job: it may tell it while the program
// ends and its statics are torn down. What it tells outlives them, so the end stays clean.
TEST(PreviewCache, AJobThatTellsItsArrivalWhileTheProgramEndsLeavesTheEndClean) {
    TempFolder lib;
    for (int run = 0; run < 10; ++run) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Many takes awaited, so the end has much to tear down while the job still tells.
            for (int i = 0; i < 2000; ++i) cache::await(lib / ("T" + std::to_string(i)));
            std::atomic<bool> telling{false};
            std::thread([&lib, &telling] {
                for (long i = 0;; ++i) {
                    const auto take = lib / ("U" + std::to_string(i % 5000));
                    cache::await(take);
                    cache::arrived(lib / ("T" + std::to_string(i % 2000)));
                    cache::await(lib / ("T" + std::to_string(i % 2000)));
                    telling = true;
                }
            }).detach();
            while (!telling.load()) std::this_thread::yield();
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the program's end " << (WIFSIGNALED(status) ? "was killed by signal " + std::to_string(WTERMSIG(status))
                                                             : "exited with " + std::to_string(WEXITSTATUS(status)));
    }
}
