#include "ui/file_url.h"

#include <gtest/gtest.h>

namespace {

TEST(FileUrl, EncodesEveryByteThatCouldEndOrChangeThePath) {
    const struct {
        const char* path;
        const char* url;
    } cases[] = {
        {"/lib/2026-12-01 10.00.00/screen.mov", "file:///lib/2026-12-01%2010.00.00/screen.mov"},
        {"/lib/a#b?c%d/screen.mov", "file:///lib/a%23b%3Fc%25d/screen.mov"},
        {"/lib/Café/screen.mov", "file:///lib/Caf%C3%A9/screen.mov"},
        {"/lib/x/../y/./screen.mov", "file:///lib/y/screen.mov"},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::file_url(c.path), c.url) << c.path;
}

TEST(FileUrl, ARelativePathIsMadeAbsolute) {
    const std::string url = ui::file_url("screen.mov");
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    EXPECT_TRUE(url.ends_with("/screen.mov")) << url;
}

}  // namespace
