/*
 * Checks how the config, cache and videos folders are worked out. The functions take the
 * variable's value, the home folder and the file's text as arguments, so the tables cover unset
 * and malformed input without touching the real environment. An answer without a value means there
 * is no folder to use.
 */
#include <gtest/gtest.h>

#include "base/folders.h"

using namespace base::folders;
using std::filesystem::path;

TEST(Folders, ConfigFolderFollowsXdgOnlyWhenAbsolute) {
    // An absolute value wins even without a home folder. A relative, empty or unset one falls back
    // to .config under home, and with no home either there is no answer.
    struct Case { std::optional<std::string_view> xdg; std::optional<path> home; std::optional<path> config; } cases[] = {
        {"/x/conf", path("/home/a"), path("/x/conf")},
        {"/x/conf", std::nullopt, path("/x/conf")},
        {"relative/conf", path("/home/a"), path("/home/a/.config")},  // relative values are ignored
        {"", path("/home/a"), path("/home/a/.config")},
        {std::nullopt, path("/home/a"), path("/home/a/.config")},
        {std::nullopt, std::nullopt, std::nullopt},                   // no home, no folder
    };
    // An unset variable is printed as (unset), to tell it from an empty one when a case fails.
    for (auto& c : cases) EXPECT_EQ(config(c.xdg, c.home), c.config) << c.xdg.value_or("(unset)");
    EXPECT_EQ(videos(path("/home/a")), path("/home/a/Videos"));
    EXPECT_EQ(videos(std::nullopt), std::nullopt);
}

// The same rules as for the config folder, with .cache as the name under home.
TEST(Folders, CacheFolderFollowsXdgOnlyWhenAbsolute) {
    struct Case { std::optional<std::string_view> xdg; std::optional<path> home; std::optional<path> cache; } cases[] = {
        {"/x/cache", path("/home/a"), path("/x/cache")},
        {"relative/cache", path("/home/a"), path("/home/a/.cache")},
        {"", path("/home/a"), path("/home/a/.cache")},
        {std::nullopt, path("/home/a"), path("/home/a/.cache")},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(cache(c.xdg, c.home), c.cache) << c.xdg.value_or("(unset)");
}

TEST(Folders, UserDirsFileNamesTheVideosFolder) {
    const std::optional<path> home = path("/home/a");
    // $HOME counts only as a whole word at the start, so $HOMEX/Videos is refused, and it needs a
    // known home folder. An escaped quote inside the value becomes a plain one, a value without
    // its closing quote is dropped, and of two settings the later one holds.
    struct Case { std::string_view text; std::optional<path> home; std::optional<path> found; } cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n", home,
         path("/home/a/Vidéos")},
        {"XDG_VIDEOS_DIR=\"/media/films\"", home, path("/media/films")},
        {"  XDG_VIDEOS_DIR = \"$HOME/My \\\"clips\\\"\"\n", home, path("/home/a/My \"clips\"")},
        {"XDG_VIDEOS_DIR=\"$HOME/\"\n", home, path("/home/a")},  // the home folder itself
        {"XDG_VIDEOS_DIR=\"$HOME\"\n", home, path("/home/a")},
        {"XDG_VIDEOS_DIR=\"$HOME/Videos\"\n", std::nullopt, std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOMEX/Videos\"\n", home, std::nullopt},
        {"XDG_VIDEOS_DIR=\"relative/Videos\"\n", home, std::nullopt},
        {"XDG_VIDEOS_DIR=\"$HOME/unclosed\n", home, std::nullopt},
        {"#XDG_VIDEOS_DIR=\"/commented\"\nXDG_VIDEOS_DIRX=\"/other\"\n", home, std::nullopt},
        {"XDG_VIDEOS_DIR=\"/first\"\nXDG_VIDEOS_DIR=\"/second\"\n", home, path("/second")},
        {"", home, std::nullopt},
    };
    // The key has to match whole: XDG_VIDEOS_DIRX and a commented line give nothing.
    for (auto& c : cases) EXPECT_EQ(user_dir(c.text, "XDG_VIDEOS_DIR", c.home), c.found) << c.text;
}
