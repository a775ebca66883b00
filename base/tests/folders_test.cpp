#include <gtest/gtest.h>

#include "base/folders.h"

using namespace base::folders;
using std::filesystem::path;

TEST(Folders, ConfigFolderFollowsXdgOnlyWhenAbsolute) {
    struct Case { std::optional<std::string_view> xdg; std::optional<path> home; std::optional<path> config; } cases[] = {
        {"/x/conf", path("/home/a"), path("/x/conf")},
        {"/x/conf", std::nullopt, path("/x/conf")},
        {"relative/conf", path("/home/a"), path("/home/a/.config")},  // relative values are ignored
        {"", path("/home/a"), path("/home/a/.config")},
        {std::nullopt, path("/home/a"), path("/home/a/.config")},
        {std::nullopt, std::nullopt, std::nullopt},                   // no home, no folder
    };
    for (auto& c : cases) EXPECT_EQ(config(c.xdg, c.home), c.config) << c.xdg.value_or("(unset)");
    EXPECT_EQ(videos(path("/home/a")), path("/home/a/Videos"));
    EXPECT_EQ(videos(std::nullopt), std::nullopt);
}
