#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "base/files.h"

namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/quillora-files-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

}  // namespace

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary) {
    TempDir dir;
    const fs::path file = dir.path / "project.json";
    ASSERT_TRUE(base::files::write_atomic(file, "first"));
    ASSERT_TRUE(base::files::write_atomic(file, "second, longer"));
    EXPECT_EQ(*base::files::read(file), "second, longer");
    EXPECT_EQ(dir.entries(), 1u);
}

TEST(Files, FailedWriteKeepsTheOldFileAndNamesThePath) {
    TempDir dir;
    const fs::path file = dir.path / "settings.json";
    ASSERT_TRUE(base::files::write_atomic(file, "old"));
    fs::permissions(dir.path, fs::perms::owner_read | fs::perms::owner_exec);
    auto r = base::files::write_atomic(file, "new");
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

TEST(Files, NewFilesTakeTheRequestedMode) {
    TempDir dir;
    const fs::path file = dir.path / "instance.token";
    ASSERT_TRUE(base::files::write_atomic(file, "abc", 0600));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}
