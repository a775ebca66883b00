/*
 * Checks how paths become file URLs: unusual bytes are percent-encoded, dot segments are resolved
 * and relative paths are made absolute. The last test covers URLs backed by an open file, which
 * must keep leading to that file after its name has been given to something else.
 */
#include "ui/file_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace {

TEST(FileUrl, EncodesEveryByteThatCouldEndOrChangeThePath) {
    // A bare # would begin a fragment, ? a query and % an escape. The é is two bytes in UTF-8,
    // hence %C3%A9.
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

// A regular file is held open, and its address leads to the file opened, whatever is put under
// its name later; a pipe, a folder or nothing there is refused, without waiting for a writer.
TEST(HeldFileUrl, LeadsToTheFileOpenedAndRefusesAnythingElse) {
    namespace fs = std::filesystem;
    // mkdtemp replaces the X's in place, so it needs a writable string, and dir names the folder
    // only after the call.
    std::string dir = (fs::temp_directory_path() / "held-file-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(dir.data()));
    const fs::path folder = dir, movie = folder / "screen.mov";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // it is opened below.
    std::ofstream(movie) << "the recording";
    auto held = ui::held_file_url(movie);
    ASSERT_TRUE(held);
    ASSERT_TRUE(held->url.starts_with("file:///proc/")) << held->url;
    // Cuts off seven characters and keeps the third slash as the root of the path.
    const fs::path at = held->url.substr(std::string("file://").size());

    fs::rename(movie, folder / "old.mov");
    ASSERT_EQ(::mkfifo(movie.c_str(), 0600), 0);
    ASSERT_TRUE(fs::is_regular_file(at));
    std::ifstream in(at);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the recording");

    EXPECT_FALSE(ui::held_file_url(movie));
    EXPECT_FALSE(ui::held_file_url(folder));
    EXPECT_FALSE(ui::held_file_url(folder / "missing.mov"));
    fs::remove_all(folder);
}

}  // namespace
