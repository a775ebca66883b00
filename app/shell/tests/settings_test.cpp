/*
 * Checks how the settings travel between the struct and their JSON file: load reads the file at
 * path() and falls back to the defaults when it is missing or faulty, and save replaces it with
 * the known keys. Tests that touch the disk first make a ConfigFolder, since path() follows
 * XDG_CONFIG_HOME; the others work on text or a struct in memory. The exact text of a saved file
 * is part of what is checked, so a new key or a changed order shows up here.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "app/shell/settings.h"
#include "base/testing/small_stack.h"
#include "base/testing/temp_folder.h"

using namespace quillora::settings;
using test_support::read_text;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::write_text;

namespace {

// A configuration folder of the test's own, so the real settings are never touched.
struct ConfigFolder {
    // Declared before the variable, which takes its path from this folder.
    TempFolder folder;
    ScopedEnv config{"XDG_CONFIG_HOME", folder.path.string()};
    std::filesystem::path file() const { return folder / "Tarnwick" / "settings.json"; }
};

}  // namespace

TEST(Settings, NoFileGivesDefaultsAndTheFirstSaveWritesEveryKeyExactly) {
    ConfigFolder config;
    EXPECT_EQ(path(), config.file());
    Settings s = Settings::load();
    EXPECT_EQ(s, Settings{});
    EXPECT_EQ(s.source, SourceKind::Screen);
    EXPECT_TRUE(s.allow_mcp_recording);
    EXPECT_EQ(s.ai_region, AiRegion::China);
    EXPECT_FALSE(s.sidebar_width);

    s.system_audio = true;
    // Nothing has made the settings folder yet, so the save has to create it.
    ASSERT_TRUE(s.save());
    // The whole text is compared: key order, two blanks of indent and no line break at the end. A
    // width not set is written as null, while share tokens not set are left out.
    EXPECT_EQ(read_text(config.file()), R"({
  "source": "Screen",
  "system_audio": true,
  "keep_old_app": false,
  "sidebar_width": null,
  "allow_mcp_recording": true,
  "ai_region": "China"
})");
    EXPECT_EQ(Settings::load(), s);
}

TEST(Settings, FileContentsGiveTheseValues) {
    Settings audio;
    audio.system_audio = true;
    Settings wide;
    wide.sidebar_width = 312.5;
    // The values follow the order in which the struct declares its members, so a member added
    // between them would shift these. The share tokens stay unset.
    Settings all{SourceKind::Area, true, true, 280.0, false, AiRegion::Usa};
    struct Case {
        const char* text;
        Settings expected;
    } cases[] = {
        {R"({"system_audio": true})", audio},
        {R"({"sidebar_width": 312.5, "later_key": [1, {"x": 2}]})", wide},
        {R"({"sidebar_width": null})", Settings{}},
        {R"({"source":"Area","system_audio":true,"keep_old_app":true,"sidebar_width":280,)"
         R"("allow_mcp_recording":false,"ai_region":"Usa"})", all},
        {"{}", Settings{}},
        // Any fault fails the whole file, system sound included.
        {R"({"system_audio": true, "source": "screen"})", Settings{}},
        {R"({"system_audio": true, "system_audio": true})", Settings{}},
        {R"({"system_audio": true} x)", Settings{}},
        {R"({"system_audio": true, "keep_old_app": null})", Settings{}},
        {R"({"system_audio": true, "ai_region": null})", Settings{}},
        {R"({"system_audio": true, "ai_region": "Mars"})", Settings{}},
        {R"({"system_audio": "yes"})", Settings{}},
        {R"({"system_audio": true, "sidebar_width": "300"})", Settings{}},
        {R"([true])", Settings{}},
        {"", Settings{}},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so no row can read the file of the one before.
        ConfigFolder config;
        std::filesystem::create_directories(config.file().parent_path());
        write_text(config.file(), c.text);
        // Most faulty rows also hold a valid system_audio of true. A reader that kept what it had
        // read before the fault would return that value and differ from the defaults expected
        // here.
        EXPECT_EQ(Settings::load(), c.expected) << c.text;
    }
}

TEST(Settings, WidthRoundTripsAndUnknownKeysAreDropped) {
    ConfigFolder config;
    std::filesystem::create_directories(config.file().parent_path());
    write_text(config.file(), R"({"sidebar_width": 312.5, "from_a_later_version": true, "ai_region": "Europe"})");
    Settings s = Settings::load();
    // 312.5 has an exact binary form, so it can be compared with equality after going through
    // text.
    EXPECT_EQ(s.sidebar_width, 312.5);
    ASSERT_TRUE(s.save());
    const std::string text = read_text(config.file());
    // Keys the file lacked come out with their defaults, and the unknown key is gone because only
    // known ones are written.
    EXPECT_EQ(text, R"({
  "source": "Screen",
  "system_audio": false,
  "keep_old_app": false,
  "sidebar_width": 312.5,
  "allow_mcp_recording": true,
  "ai_region": "Europe"
})");
    EXPECT_EQ(Settings::load(), s);
}

TEST(Settings, TheDesktopsShareTokensAreKeptOnlyOnceGiven) {
    ConfigFolder config;
    Settings s;
    s.screen_share_token = "a1b2";
    ASSERT_TRUE(s.save());
    const std::string text = read_text(config.file());
    // A token that is set comes after ai_region, as the last key of the file.
    EXPECT_TRUE(text.ends_with(",\n  \"screen_share_token\": \"a1b2\"\n}")) << text;
    EXPECT_EQ(text.find("window_share_token"), std::string::npos);
    EXPECT_EQ(Settings::load(), s);
    s.window_share_token = "c3";
    ASSERT_TRUE(s.save());
    EXPECT_EQ(Settings::load(), s);
    // A token that isn't text fails the file as any other fault does.
    write_text(config.file(), R"({"system_audio": true, "screen_share_token": 5})");
    EXPECT_EQ(Settings::load(), Settings{});
}

TEST(Settings, AWidthThatIsNotFiniteIsWrittenAsNull) {
    Settings s;
    // JSON has no way to write infinity. It goes out as null, which reads back as no width, so the
    // text stays readable instead of failing the whole file.
    s.sidebar_width = std::numeric_limits<double>::infinity();
    auto back = parse(to_json(s));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->sidebar_width);
}

TEST(Settings, SaveReplacesTheFileWholeInsteadOfRewritingIt) {
    ConfigFolder config;
    std::filesystem::create_directories(config.file().parent_path());
    const std::string before = R"({"system_audio": true})";
    write_text(config.file(), before);
    // A second name for the old file: a save that truncated and rewrote it in place would change
    // it too, and a crash midway would leave half a file under both names.
    const auto other = config.folder / "old settings";
    // Both names now lead to the same file on disk. A save that puts a new file under the settings
    // name leaves this one with the old contents.
    std::filesystem::create_hard_link(config.file(), other);
    Settings s = Settings::load();
    s.keep_old_app = true;
    ASSERT_TRUE(s.save());
    EXPECT_EQ(read_text(other), before);
    EXPECT_EQ(Settings::load(), s);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(config.file().parent_path()))
        names.push_back(entry.path().filename().string());
    // The second name lies one folder up, so it isn't counted here.
    EXPECT_EQ(names, std::vector<std::string>{"settings.json"}) << "no temporary file is left behind";
}

// A settings file of a million opening brackets is refused, on a worker's small stack too, and
// reads as the defaults, with the tool server's recording switched off as for any broken file.
TEST(Settings, AMillionLevelsOfNestingAreRefused) {
    ConfigFolder config;
    std::filesystem::create_directories(config.file().parent_path());
    // The text before the brackets fills ten columns, so the column 139 expected below lies within
    // the first 129 brackets: reading stops there and doesn't go through the million.
    write_text(config.file(), "{\"source\":" + test_support::deep_brackets());
    std::string error;
    // Both start as the opposite of what is expected, so the checks fail if the work on the small
    // stack never sets them.
    bool loaded_defaults = false, allowed = true;
    test_support::on_small_stack([&] {
        auto parsed = parse(read_text(config.file()));
        error = parsed ? "read" : parsed.error().text;
        loaded_defaults = Settings::load() == Settings{};
        allowed = recording_allowed();
    });
    EXPECT_EQ(error, "nesting deeper than 128 levels at line 1 column 139");
    EXPECT_TRUE(loaded_defaults);
    // The defaults allow recording, yet the answer for a broken file is no. So recording_allowed
    // can't be replaced by reading the flag from load(), which gives the same defaults for a
    // broken file as for none.
    EXPECT_FALSE(allowed);
}

// A failed token is forgotten for whichever kind of source held it; the other kind's stays, and a
// token the settings don't hold changes nothing.
TEST(Settings, AFailedShareTokenIsForgottenWhereverItIsKept) {
    // held is the expected return value: whether a token was found and cleared. When both kinds
    // hold "w1", one call clears both; unset tokens match nothing and give false.
    struct Case {
        std::optional<std::string> screen, window;
        bool held;
        std::optional<std::string> screen_after, window_after;
    } cases[] = {
        {"s1", "w1", true, "s1", std::nullopt},
        {"w1", "s2", true, std::nullopt, "s2"},
        {"w1", "w1", true, std::nullopt, std::nullopt},
        {"s1", "w2", false, "s1", "w2"},
        {std::nullopt, std::nullopt, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Settings s;
        s.screen_share_token = c.screen;
        s.window_share_token = c.window;
        // Set away from its default so that resetting the whole struct, instead of clearing one
        // token, would be noticed.
        s.system_audio = true;
        EXPECT_EQ(forget_share_token(s, "w1"), c.held);
        EXPECT_EQ(s.screen_share_token, c.screen_after);
        EXPECT_EQ(s.window_share_token, c.window_after);
        EXPECT_TRUE(s.system_audio);
    }
}
