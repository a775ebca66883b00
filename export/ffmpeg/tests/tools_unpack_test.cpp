/*
 * Tests the two steps that follow a download, unpacking one program and installing it, without a
 * server. Archives are built in memory with zip_of and written to a temporary folder. From there
 * unzip_one takes out the wanted entry, and install gives a file its final name only if it runs.
 * After a failure the tests look for the output file as well as the text, since a partial or
 * broken program must not stay behind.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "base/testing/temp_folder.h"
#include "export/ffmpeg/tools.h"
#include "zip_fixture.h"

namespace quillora_export::tools {
namespace {
namespace fs = std::filesystem;
using test_support::read_text;
using test_support::TempFolder;
using test_support::write_text;

TEST(Unzip, FindsTheProgramByNameOrPathEnding) {
    struct Case { std::vector<std::pair<std::string, std::string>> entries; std::string want; } cases[] = {
        {{{"ffmpeg", "top"}}, "top"},
        {{{"README", "r"}, {"ffmpeg-7.1/bin/ffmpeg", "deep"}, {"ffmpeg", "later"}}, "deep"},  // first in order
        {{{"notffmpeg", "no"}, {"ffmpeg/", ""}, {"x/ffmpeg", "yes"}}, "yes"},  // neither a longer name nor a folder
    };
    for (auto& c : cases) {
        // A new folder for each case, so out can't still hold the text of the last one.
        TempFolder dir;
        write_text(dir / "a.zip", testing::zip_of(c.entries));
        auto r = unzip_one(dir / "a.zip", "ffmpeg", dir / "out");
        ASSERT_TRUE(r) << r.error().text;
        EXPECT_EQ(read_text(dir / "out"), c.want);
    }
}

TEST(Unzip, Failures) {
    TempFolder dir;
    // The ending has to fit as a whole: bin/ffmpeg.exe is not taken for ffmpeg.
    write_text(dir / "none.zip", testing::zip_of({{"ffprobe", "x"}, {"bin/ffmpeg.exe", "y"}}));
    write_text(dir / "text.zip", "this is not an archive");
    struct Case { fs::path archive; std::string want; } cases[] = {
        {dir / "none.zip", "Could not unpack " + (dir / "none.zip").string() + ": no ffmpeg inside"},
        {dir / "text.zip", "Could not unpack " + (dir / "text.zip").string() + ": Not a zip archive"},
        {dir / "missing.zip", "Could not unpack " + (dir / "missing.zip").string() + ": No such file"},
    };
    for (auto& c : cases) {
        auto r = unzip_one(c.archive, "ffmpeg", dir / "out");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text, c.want);
        EXPECT_FALSE(fs::exists(dir / "out"));
    }
}

// A small archive can claim or unpack to any size; the copy never writes past the limit.
TEST(Unzip, EntryLargerThanTheLimitIsRefused) {
    TempFolder dir;
    // 1048576 bytes, or 1 MiB; the entry below has three times as many.
    constexpr uint64_t limit = 1 << 20;
    // Zeros pack to almost nothing.
    std::string claims = testing::zip_of({{"ffmpeg", std::string(3 << 20, '\0')}});
    // The same archive with the sizes in both headers made small: it grows past what it says.
    std::string grows = claims;
    // An archive states the size twice, in the entry's local header and in the central directory,
    // so both are changed to agree.
    for (const char* sig : {"PK\x03\x04", "PK\x01\x02"}) {
        const size_t at = grows.find(std::string(sig, 4));
        ASSERT_NE(at, std::string::npos);
        // The unpacked size starts 22 bytes into a local header and 24 bytes into a central one.
        // It is stored lowest byte first, so the new value claims 16 bytes.
        const size_t field = at + (sig[2] == '\x03' ? 22 : 24);
        // The length of 4 is needed: without it the string would end at the first zero byte, and
        // the replacement would shorten the archive and shift what follows.
        grows.replace(field, 4, std::string("\x10\x00\x00\x00", 4));
    }
    write_text(dir / "claims.zip", claims);
    write_text(dir / "grows.zip", grows);
    for (const char* name : {"claims.zip", "grows.zip"}) {
        auto r = unzip_one(dir / name, "ffmpeg", dir / "out", limit);
        ASSERT_FALSE(r) << name;
        EXPECT_TRUE(r.error().text.starts_with("Could not unpack " + (dir / name).string() + ": ")) << r.error().text;
        EXPECT_FALSE(fs::exists(dir / "out")) << name;
    }
    EXPECT_EQ(unzip_one(dir / "claims.zip", "ffmpeg", dir / "out", limit).error().text,
              "Could not unpack " + (dir / "claims.zip").string() + ": ffmpeg is larger than 1 MiB");
    // The limit itself is allowed: 3 MiB pass a limit of 3 MiB.
    EXPECT_TRUE(unzip_one(dir / "claims.zip", "ffmpeg", dir / "out", 3 << 20));
    EXPECT_EQ(fs::file_size(dir / "out"), 3u << 20);
}

TEST(Install, MakesItExecutableAndReplacesTheOldOne) {
    TempFolder dir;
    write_text(dir / "new", testing::fake_ffmpeg);
    write_text(dir / "ffmpeg", "old");
    ::chmod((dir / "new").c_str(), 0600);
    ASSERT_TRUE(install(dir / "new", dir / "ffmpeg"));
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(read_text(dir / "ffmpeg"), testing::fake_ffmpeg);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "ffmpeg").c_str(), &st), 0);
    // The file began as 0600, so the run bits come from install.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

// A program for another system, or a broken one, must not take the place of ffmpeg for good.
TEST(Install, RefusesAProgramThatDoesNotRun) {
    TempFolder dir;
    std::string target = (dir / "ffmpeg").string();
    struct Case { std::string bytes; std::string want; } cases[] = {
        {"#!/bin/sh\nexit 3\n", "Could not install " + target + ": it does not run on this computer (it exited with code 3)"},
        {std::string("\xCF\xFA\xED\xFE garbage", 12), "Could not install " + target + ": it does not run on this computer ("},
    };
    for (auto& c : cases) {
        write_text(dir / "new", c.bytes);
        auto r = install(dir / "new", dir / "ffmpeg");
        ASSERT_FALSE(r);
        // Only the start is compared, because the second case leaves open how the system words its
        // refusal.
        EXPECT_TRUE(r.error().text.starts_with(c.want)) << r.error().text;
        // Nothing stood at the target before, so a file there would be the refused program.
        EXPECT_FALSE(fs::exists(dir / "ffmpeg"));
    }
}

TEST(Tools, FolderAndCommand) {
    EXPECT_EQ(dir(fs::path("/home/a/.config")), "/home/a/.config/Tarnwick/tools");
    // Without a base folder the path starts at the current one and is relative.
    EXPECT_EQ(dir(std::nullopt), "./Tarnwick/tools");
    auto c = command("/opt/ff/ffmpeg");
    EXPECT_EQ(c.argv, std::vector<std::string>{"/opt/ff/ffmpeg"});
    // The command holds only the program's path; callers append their arguments to argv.
    EXPECT_FALSE(c.cwd);
    EXPECT_TRUE(c.env.empty());
}

}  // namespace
}  // namespace quillora_export::tools
