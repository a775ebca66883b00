/*
 * Checks reading with limits, atomic replacement, the clearing of temporaries left by dead
 * writers, and the disk space a folder holds. The binary plays two parts: started with a certain
 * environment variable it becomes a writer that streams until it is killed, and otherwise it runs
 * the tests. One test starts the binary again in that first part to get real leftovers of killed
 * processes. The tests work in temporary folders of their own, since several of them count what is
 * left in the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <fstream>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Both the switch and the argument: its presence makes the process a writer, and its value is the
// file to write.
constexpr const char* streaming_variable = "QUILLORA_TEST_STREAM_FILE";

// Run again as a writer that never finishes: streams into the file named by the variable until
// it is killed.
const bool streaming_child = [] {
    // This runs while globals are initialized, before `main`, so a child started as a writer never
    // gets as far as running tests.
    const char* file = std::getenv(streaming_variable);
    if (!file) return false;
    const std::string piece(1 << 16, 'x');
    (void)base::files::write_atomic_stream(file, [&](std::string& chunk) {
        // Each call hands over 64 KiB (1 << 16 bytes) and asks to be called again, so the source
        // never ends the stream; the short sleep keeps the file from growing too fast.
        chunk = piece;
        std::this_thread::sleep_for(1ms);
        return true;
    });
    // Reached only if the write gives up by itself; leaving at once keeps the child from going on
    // to the tests.
    std::_Exit(1);
}();

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/quillora-files-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    // Counts hidden names too, so a forgotten temporary shows up in the number.
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

}  // namespace

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path file = dir.path / "project.json";
    ASSERT_TRUE(base::files::write_atomic(file, "first"));
    ASSERT_TRUE(base::files::write_atomic(file, "second, longer"));
    EXPECT_EQ(*base::files::read(file), "second, longer");
    // Two writes to one name leave one entry: the file itself, with no temporary beside it.
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(Files, FailedWriteKeepsTheOldFileAndNamesThePath) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(base::files::write_atomic(file, "old"));
    // Without write permission on the folder no new file can be made in it, although the old file
    // itself could still be written.
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = base::files::write_atomic(file, "new");
    // Put back before any assertion: a failed `ASSERT` returns at once, and the folder's
    // destructor could then not remove the file inside.
    fs::permissions(dir.path, fs::perms::owner_all);
    if (geteuid() != 0) {  // root writes into read-only folders anyway
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().text.find(file.string()), std::string::npos);
        EXPECT_EQ(*base::files::read(file), "old");
    }
    auto missing = base::files::write_atomic(dir.path / "no-such-folder" / "x.json", "x");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text.find("No such file or directory"), std::string::npos) << missing.error().text;
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(Files, ReadingAMissingFileGivesTheSystemError) {
    auto r = base::files::read("/tmp/quillora-no-such-file.json");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Can't read /tmp/quillora-no-such-file.json: No such file or directory");
}

TEST(Files, CappedReadStopsAtTheLimitWhateverStandsUnderTheName) {
    using base::files::Links;
    TempDir dir;
    const fs::path exact = dir.path / "exact.json", sparse = dir.path / "sparse.json", endless = dir.path / "endless.json",
                   pipe = dir.path / "pipe.json", linked = dir.path / "linked.json", folder = dir.path / "folder.json";
    { std::ofstream(exact) << std::string(1000, 'x'); }
    // 100 GB that take no disk: the size alone refuses it, before any allocation.
    { std::ofstream{sparse}; }
    // Sets the length without writing data, so the file reports 100 GB while holding no content.
    ASSERT_EQ(::truncate(sparse.c_str(), 100'000'000'000), 0);
    fs::create_symlink("/dev/zero", endless);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);  // no writer ever comes
    fs::create_symlink(exact, linked);
    fs::create_directory(folder);

    // The limit is inclusive: 1000 bytes pass a limit of 1000, while the first case below refuses
    // the same file at 999.
    EXPECT_EQ(base::files::read(exact, 1000)->size(), 1000u);
    EXPECT_EQ(base::files::read(exact, 1000, Links::Refuse)->size(), 1000u);
    EXPECT_EQ(base::files::read(linked, 1000)->size(), 1000u) << "a link is followed unless refused";
    // The 10 is how much of the end is wanted, and the 1000 limits the whole file.
    EXPECT_EQ(base::files::read_end(linked, 10, 1000)->size(), 10u);
    // 4 << 20 is 4194304 bytes, which the message gives as 4 MiB, while 999 is given in bytes.
    // With `Refuse` a link is named as a link whatever it leads to; with `Follow` the link to
    // /dev/zero is judged by the device behind it.
    struct Case { fs::path file; size_t limit; Links links; const char* cause; } cases[] = {
        {exact, 999, Links::Follow, "the file is larger than 999 bytes"},
        {sparse, 4 << 20, Links::Follow, "the file is larger than 4 MiB"},
        {sparse, 4 << 20, Links::Refuse, "the file is larger than 4 MiB"},
        {endless, 4 << 20, Links::Follow, "it is not a regular file"},
        {endless, 4 << 20, Links::Refuse, "it is a link, not a file"},
        {pipe, 4 << 20, Links::Follow, "it is a pipe, not a file"},
        {pipe, 4 << 20, Links::Refuse, "it is a pipe, not a file"},
        {linked, 4 << 20, Links::Refuse, "it is a link, not a file"},
        {folder, 4 << 20, Links::Refuse, "it is a folder, not a file"},
    };
    for (auto& c : cases) {
        const std::string where = c.file.filename().string() + (c.links == Links::Refuse ? ", links refused" : "");
        auto whole = base::files::read(c.file, c.limit, c.links);
        ASSERT_FALSE(whole) << where;
        EXPECT_EQ(whole.error().text, "Can't read " + c.file.string() + ": " + c.cause) << where;
        // Wanting only 10 bytes doesn't get round the limit: a file too large to read whole is
        // refused here too, with the same words.
        auto end = base::files::read_end(c.file, 10, c.limit, c.links);
        ASSERT_FALSE(end) << where;
        EXPECT_EQ(end.error().text, whole.error().text) << where;
    }
}

TEST(Files, NewFilesTakeTheRequestedMode) {
    TempDir dir;
    const fs::path file = dir.path / "instance.token";
    ASSERT_TRUE(base::files::write_atomic(file, "abc", 0600));
    // Masked with all permission bits, so the check also fails if group or others were given
    // anything.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(Files, TemporariesOfKilledWritersGoAtTheNextWrite) {
    TempDir dir;
    const fs::path file = dir.path / "events.json";
    // Sorted, because a folder is listed in no particular order and the names are compared as a
    // list below.
    auto temporaries = [&] {
        std::vector<std::string> out;
        for (auto& e : fs::directory_iterator(dir.path))
            if (e.path().extension() == ".tmp") out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<pid_t> killed;
    for (int round = 0; round < 4; ++round) {
        // Starts this same binary again with the variable set, which makes the child a writer.
        auto child = base::process::spawn({.argv = {fs::read_symlink("/proc/self/exe").string()},
                                           .env = {{streaming_variable, file.string()}}});
        ASSERT_TRUE(child) << child.error().text;
        // The closing dot matters: without it the id 42 would also match a name made by process
        // 421.
        const std::string mine = ".events.json." + std::to_string(child->pid) + ".";
        auto writing = [&] {
            auto t = temporaries();
            return std::any_of(t.begin(), t.end(), [&](const std::string& n) { return n.starts_with(mine); });
        };
        // A bound on the wait, so a child that never begins to write fails the test instead of
        // hanging it.
        const auto limit = std::chrono::steady_clock::now() + 20s;
        while (!writing() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
        EXPECT_TRUE(writing()) << "round " << round;
        // Its start took away what the writer killed before it had left.
        EXPECT_EQ(temporaries().size(), 1u) << "round " << round;
        killed.push_back(child->pid);
        // Killing leaves the temporary in place, as the child gets no chance to clean up. Waiting
        // for it then frees its process id; until that is done, an ended child still counts as an
        // existing process.
        base::process::kill(*child);
        (void)base::process::wait(*child);
    }
    // The last writer's leftover remains, since no write to this target has followed it.
    ASSERT_EQ(temporaries().size(), 1u);
    // A running writer's file (this process's), and a dead writer's file of another target.
    const std::string running = ".events.json." + std::to_string(getpid()) + ".7.1f.tmp";
    // The writer is dead but the target is another one, so a write to events.json has to leave
    // this file alone.
    const std::string other = ".project.json." + std::to_string(killed[0]) + ".0.a.tmp";
    { std::ofstream(dir.path / running) << "x"; }
    { std::ofstream(dir.path / other) << "x"; }

    // Takes away the last killed writer's file only. `running` carries the id of this live
    // process, and `other` belongs to project.json.
    ASSERT_TRUE(base::files::write_atomic(file, "{}"));
    EXPECT_EQ(temporaries(), (std::vector<std::string>{running, other}));  // sorted: ".e" before ".p"
    // Clearing the whole folder goes by the writer alone and not by the target, so `other` goes
    // now and `running` stays.
    base::files::remove_dead_temporaries(dir.path);
    EXPECT_EQ(temporaries(), std::vector<std::string>{running});
    EXPECT_EQ(*base::files::read(file), "{}");
}

TEST(Files, TemporaryNamesCarryTheWritersId) {
    // The fields count from the end, since a target's name may itself hold dots and numbers: in
    // .a.b.1.2.3.12.5.ff.tmp the last two are 5 and ff, the writer is 12, and a.b.1.2.3 is the
    // target. An id of 0 or -1 names no writer.
    struct Case { const char* name; std::optional<pid_t> pid; } cases[] = {
        {".events.json.4242.0.9f3a.tmp", 4242},
        {".a.b.1.2.3.12.5.ff.tmp", 12},
        {".events.json.4242.0.9F3A.tmp", std::nullopt},  // the writer prints lower case only
        {"events.json.4242.0.9f.tmp", std::nullopt},      // not hidden: not ours
        {"0123456789abcdef.4242.tmp", std::nullopt},     // another app's form
        {".4242.0.9f.tmp", std::nullopt},                // no target
        {".x.0.0.0.tmp", std::nullopt},
        {".x.-1.0.0.tmp", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(base::files::temporary_writer(c.name), c.pid) << c.name;
}

// What a folder holds on disk is what `du` counts: every file within it, a sparse file by what
// it was given, a link by itself and not by what it leads to.
TEST(Files, HeldSizeIsWhatTheDiskGivesTheFolder) {
    TempDir dir;
    const fs::path folder = dir.path / "take";
    fs::create_directories(folder / "inner");
    {
        std::ofstream(folder / "screen.mov") << std::string(3'300'000, 'x');
        std::ofstream(folder / "inner" / "song.mp3") << std::string(70'000, 'y');
    }
    // Made empty first, because `resize_file` only changes a file that exists.
    std::ofstream(folder / "sparse.bin").close();
    fs::resize_file(folder / "sparse.bin", 500'000'000);
    std::ofstream(dir.path / "elsewhere.mov") << std::string(2'000'000, 'z');
    fs::create_symlink(dir.path / "elsewhere.mov", folder / "linked.mov");

    // -s gives one total for the folder and -B1 gives it in bytes, the unit `held_size` answers
    // in.
    base::process::Command du{{"du", "-s", "-B1", folder.string()}};
    auto counted = base::process::run(du);
    ASSERT_TRUE(counted && counted->ok()) << (counted ? counted->error : counted.error().text);
    // `du` prints the number and then the path; `stoull` stops at the first character that isn't a
    // digit.
    const uintmax_t by_du = std::stoull(counted->output);
    EXPECT_EQ(base::files::held_size(folder), by_du);
    EXPECT_GE(base::files::held_size(folder), 3'300'000u + 70'000u);
    // The two real files come to 3370000 bytes, which leaves room below 4000000 for block rounding
    // and the folders. Counting the link's 2000000-byte target or the sparse file's 500000000
    // would go over.
    EXPECT_LT(base::files::held_size(folder), 4'000'000u) << "neither the sparse file's length nor the link's target";
    EXPECT_EQ(base::files::held_size(dir.path / "gone"), 0u);
}
