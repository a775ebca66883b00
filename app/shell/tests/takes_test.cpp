#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/takes.h"
#include "base/folders.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "core/events.h"
#include "core/project.h"

using namespace quillora::takes;
using quillora_core::project::Project;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;
namespace fs = std::filesystem;

namespace {

// What `du` says the folder holds on disk, in bytes.
uintmax_t du_bytes(const fs::path& folder) {
    base::process::Command du{{"du", "-s", "-B1", folder.string()}};
    auto counted = base::process::run(du);
    EXPECT_TRUE(counted && counted->ok()) << (counted ? counted->error : counted.error().text);
    return counted && counted->ok() ? std::stoull(counted->output) : 0;
}

void make_take(const fs::path& dir, const std::string& recording = "movie") {
    fs::create_directories(dir);
    write_text(dir / "screen.mov", recording);
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

}  // namespace

TEST(TakesList, OnlyFoldersWithARecordingNewestFirst) {
    TempFolder lib;
    make_take(lib / "2025-03-07 14.05.09", "12345");
    make_take(lib / "2025-03-08 09.00.00");
    make_take(lib / "Demo");
    make_take(lib / "Ärger");  // bytes above ASCII sort after every ASCII name
    fs::create_directories(lib / "only a project");
    ASSERT_TRUE(Project::create(1920, 1080, {}, 10).save(lib / "only a project" / "project.json"));
    fs::create_directories(lib / "recording is a folder" / "screen.mov");
    write_text(lib / "a file", "x");
    ASSERT_TRUE(Project::create(1280, 720, {}, 5).save(lib / "Demo" / "project.json"));
    write_text(lib / "2025-03-08 09.00.00" / "project.json", "{broken");

    auto entries = list(lib.path);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"Ärger", "Demo", "2025-03-08 09.00.00", "2025-03-07 14.05.09"}));
    ASSERT_EQ(entries.size(), 4u);
    ASSERT_TRUE(entries[1].project);
    EXPECT_EQ(entries[1].project->width, 1280u);
    EXPECT_EQ(entries[1].dir, lib / "Demo");
    EXPECT_FALSE(entries[2].project);
    EXPECT_EQ(entries[3].size, du_bytes(lib / "2025-03-07 14.05.09"));
}

// The size shown is what the take holds on disk: its recording, its documents, its sound and
// whatever else lies in its folder.
TEST(TakesList, TheSizeIsEverythingTheFolderHolds) {
    TempFolder lib;
    const fs::path take = lib / "2025-03-07 14.05.09";
    make_take(take, std::string(200'000, 'v'));
    ASSERT_TRUE(Project::create(1280, 720, {}, 5).save(take / "project.json"));
    write_text(take / ".preview.mov", std::string(3'100'000, 'p'));
    fs::create_directories(take / "songs");
    write_text(take / "songs" / "song.mp3", std::string(500'000, 's'));
    auto entries = list(lib.path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].size, du_bytes(take));
    EXPECT_GE(entries[0].size, 3'800'000u);
}

TEST(TakesList, RecordingReachedThroughALinkCountsAndBadNamesAreReplaced) {
    TempFolder lib;
    TempFolder elsewhere;
    write_text(elsewhere / "real.mov", "abc");
    fs::create_directories(lib / "linked");
    fs::create_symlink(elsewhere / "real.mov", lib / "linked" / "screen.mov");
    make_take(lib / std::string("bad\xff" "name"));
    fs::create_directories(lib / "dangling");
    fs::create_symlink(elsewhere / "gone.mov", lib / "dangling" / "screen.mov");

    auto entries = list(lib.path);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"linked", "bad\uFFFDname"}));
    EXPECT_EQ(entries[0].size, du_bytes(lib / "linked") + du_bytes(elsewhere / "real.mov"))
        << "the recording a link leads to counts";
}

TEST(TakesList, MissingOrEmptyLibraryListsNothing) {
    TempFolder root;
    EXPECT_TRUE(list(root / "not there").empty());
    // An empty path must not list the current folder's takes.
    make_take(root / "cwd take");
    auto cwd = fs::current_path();
    fs::current_path(root.path);
    {
        ScopedEnv env("QUILLORA_LIBRARY", "");
        EXPECT_EQ(library(), fs::path());
        EXPECT_TRUE(list().empty());
    }
    fs::current_path(cwd);
}

TEST(TakesName, RulesInOrder) {
    TempFolder lib;
    make_take(lib / "Demo");
    const std::string first = "the name is 1 to 100 characters and doesn't start with a dot";
    const std::string second = R"(the name can't have / \ : * ? " < > | in it)";
    struct Case {
        std::string name;
        std::string answer;  // the trimmed name
        std::string message;
    } cases[] = {
        {"  My take \t", "My take", ""},
        {std::string(100, 'a'), std::string(100, 'a'), ""},
        {std::string(100, 'a') + "  ", std::string(100, 'a'), ""},
        {"\u00e9" + std::string(99, 'e'), "\u00e9" + std::string(99, 'e'), ""},  // characters, not bytes
        {std::string(101, 'a'), "", first},
        {"", "", first},
        {"   ", "", first},
        {".hidden", "", first},
        {"  .hidden", "", first},
        {"a/b", "", second},
        {"a\tb", "", second},
        {"a\x7f" "b", "", second},
        {"a\u0085b", "", second},
        {"what?", "", second},
        {"say \"hi\"", "", second},
        {"Demo", "", "there is already a take named Demo"},
        {"  Demo ", "", "there is already a take named Demo"},
        {"Demo 2", "Demo 2", ""},
    };
    for (const auto& c : cases) {
        auto r = check_name(c.name, lib.path);
        if (c.message.empty()) {
            ASSERT_TRUE(r) << c.name << ": " << r.error().text;
            EXPECT_EQ(*r, c.answer);
        } else {
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error().text, c.message) << c.name;
        }
    }
}

TEST(TakesFolders, TwoRecordingsInOneSecondGetTwoFolders) {
    TempFolder root;
    const fs::path lib = root / "not yet" / "library";
    const std::time_t now = 1741356309;
    auto a = new_dir(lib, now);
    auto b = new_dir(lib, now);
    auto c = new_dir(lib, now);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->filename().string(), a->filename().string() + " 2");
    EXPECT_EQ(c->filename().string(), a->filename().string() + " 3");
    EXPECT_EQ(a->parent_path(), lib);
    EXPECT_TRUE(fs::is_directory(*b));
    EXPECT_EQ(a->filename().string().size(), std::string("2025-03-07 14.05.09").size());
}

TEST(TakesFolders, UsesTheVariableAsItStandsAtEveryCall) {
    TempFolder root;
    {
        ScopedEnv env("QUILLORA_LIBRARY", (root / "first").string());
        EXPECT_EQ(library(), root / "first");
        auto dir = new_dir();
        ASSERT_TRUE(dir) << dir.error().text;
        EXPECT_EQ(dir->parent_path(), root / "first");
    }
    ScopedEnv env("QUILLORA_LIBRARY", (root / "second").string());
    auto named = new_named_dir("Named");
    ASSERT_TRUE(named) << named.error().text;
    EXPECT_EQ(*named, root / "second" / "Named");
    auto again = new_named_dir("Named");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text, std::make_error_code(std::errc::file_exists).message());
}

TEST(TakesFolders, NamedFolderStaysInsideTheLibrary) {
    TempFolder root;
    const fs::path lib = root / "library";
    for (std::string_view name : {"../outside", "a/b", "..", ".", ""}) {
        auto made = new_named_dir(lib, name);
        EXPECT_FALSE(made) << name;
    }
    EXPECT_FALSE(fs::exists(root / "outside"));
    EXPECT_FALSE(fs::exists(lib / "a"));
}

TEST(TakesFolders, EmptyLibraryVariableMakesNothing) {
    TempFolder root;
    auto cwd = fs::current_path();
    fs::current_path(root.path);
    {
        ScopedEnv env("QUILLORA_LIBRARY", "");
        auto dated = new_dir();
        auto named = new_named_dir("Named");
        ASSERT_FALSE(dated);
        ASSERT_FALSE(named);
        EXPECT_EQ(named.error().text, "QUILLORA_LIBRARY is empty, so there is no takes library folder");
    }
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(root.path));
}

TEST(TakesProject, KeptRangeHidesWhatLiesOutsideIt) {
    struct Case {
        double start, end;
        std::vector<double> splits;
        std::vector<std::pair<double, double>> removed;
        size_t clicks_kept;
    } cases[] = {
        {0.5, 59.5, {0.5, 59.5}, {{0, 0.5}, {59.5, 60}}, 1},
        {0, 60, {}, {}, 3},         // a split at the very ends is refused
        {0.05, 59.95, {}, {}, 3},   // so is one within 0.1 s of them
        {20, 20.5, {}, {}, 3},      // under a second: every click stays, nothing is removed
        {10, 30, {10, 30}, {{0, 10}, {30, 60}}, 1},  // the click at 10 is kept, the end excluded
    };
    for (const auto& c : cases) {
        TempFolder dir;
        quillora_core::events::EventLog log;
        log.cursor = {{0.0, 0.5f, 0.5f}, {59.9, 0.5f, 0.5f}};
        log.clicks = {{0.2, 0.1f, 0.1f}, {10.0, 0.5f, 0.5f}, {59.7, 0.9f, 0.9f}};
        ASSERT_TRUE(quillora_core::events::save(log, dir / "events.json"));

        auto p = create_project({dir.path, 60, c.start, c.end, 1920, 1080});
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_EQ(p->splits, c.splits) << c.start;
        EXPECT_EQ(p->removed, c.removed) << c.start;
        auto expected_log = log;
        if (c.clicks_kept == 1) expected_log.clicks = {log.clicks[1]};
        EXPECT_EQ(p->zooms, Project::create(1920, 1080, expected_log, 60).zooms) << c.start;
        auto saved = Project::load(dir / "project.json");
        ASSERT_TRUE(saved);
        EXPECT_EQ(*saved, *p);
    }
}

TEST(TakesProject, MissingOrBrokenLogGivesNoZooms) {
    for (const char* events : {"", "{not json"}) {
        TempFolder dir;
        if (*events) write_text(dir / "events.json", events);
        auto p = create_project({dir.path, 30, 0, 30, 800, 600});
        ASSERT_TRUE(p) << p.error().text;
        EXPECT_TRUE(p->zooms.empty());
        EXPECT_EQ(p->width, 800u);
        EXPECT_EQ(p->duration, 30);
    }
    TempFolder gone;
    auto failed = create_project({gone / "missing folder", 30, 0, 30, 800, 600});
    EXPECT_FALSE(failed);
}

TEST(TakesLibrary, FormerFoldersAreRepairedOnce) {
    {  // only the former library: moved
        TempFolder base;
        make_take(base / "Tarnwick" / "Old take");
        EXPECT_EQ(resolved_library(base.path), base / "Quillora");
        EXPECT_TRUE(fs::exists(base / "Quillora" / "Old take" / "screen.mov"));
        EXPECT_FALSE(fs::exists(base / "Tarnwick"));
    }
    {  // both: the current one wins and the former one stays
        TempFolder base;
        make_take(base / "Tarnwick" / "Old take");
        fs::create_directories(base / "Quillora");
        EXPECT_EQ(resolved_library(base.path), base / "Quillora");
        EXPECT_TRUE(fs::exists(base / "Tarnwick" / "Old take"));
    }
    {  // the earlier letter case: renamed
        TempFolder base;
        make_take(base / "quillora" / "Take");
        EXPECT_EQ(resolved_library(base.path), base / "Quillora");
        EXPECT_TRUE(fs::exists(base / "Quillora" / "Take"));
    }
    {  // the earlier letter case beside the right one: left alone
        TempFolder base;
        fs::create_directories(base / "quillora");
        fs::create_directories(base / "Quillora");
        EXPECT_EQ(resolved_library(base.path), base / "Quillora");
        EXPECT_TRUE(fs::exists(base / "quillora"));
    }
    {  // nothing yet: nothing is created
        TempFolder base;
        EXPECT_EQ(resolved_library(base.path), base / "Quillora");
        EXPECT_TRUE(fs::is_empty(base.path));
    }
    {  // a move that fails keeps the takes where they are
        TempFolder base;
        fs::create_directories(base / "Tarnwick");
        EXPECT_EQ(moved_into_place(base / "Tarnwick", base / "Tarnwick" / "inside" / "Quillora"), base / "Tarnwick");
    }
}

TEST(TakesLibrary, TheVideosFolderIsTheBase) {
    EXPECT_EQ(base::folders::videos(std::string_view("/media/v"), fs::path("/home/a")), fs::path("/media/v"));
    EXPECT_EQ(base::folders::videos(std::string_view("relative"), fs::path("/home/a")), fs::path("/home/a/Videos"));
    EXPECT_EQ(base::folders::videos(std::nullopt, fs::path("/home/a")), fs::path("/home/a/Videos"));
    EXPECT_EQ(base::folders::videos(std::nullopt, std::nullopt), std::nullopt);

    // The folder the desktop names in the configuration folder's "user-dirs.dirs".
    TempFolder root;
    ScopedEnv home("HOME", (root / "home").string());
    ScopedEnv config("XDG_CONFIG_HOME", (root / "config").string());
    ScopedEnv variable("XDG_VIDEOS_DIR", std::nullopt);
    EXPECT_EQ(base::folders::videos(), root / "home" / "Videos");
    fs::create_directories(root / "config");
    write_text(root / "config" / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
    EXPECT_EQ(base::folders::videos(), root / "home" / "Filme");
    ScopedEnv set_variable("XDG_VIDEOS_DIR", "/media/films");
    EXPECT_EQ(base::folders::videos(), fs::path("/media/films"));
}
