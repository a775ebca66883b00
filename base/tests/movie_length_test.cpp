// A recording cut short (killed, a full disk) may index its last fragment beyond the frames that
// reached the disk: its length is where those frames end, not what the index claims.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "base/movie_length.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"

namespace fs = std::filesystem;
using test_support::TempFolder;

namespace {

// The first `share` of `from`'s bytes, as a recording killed half way through a fragment leaves.
void cut(const fs::path& from, const fs::path& to, double share) {
    std::ifstream in(from, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(to, std::ios::binary).write(bytes.data(), std::streamsize(double(bytes.size()) * share));
}

}  // namespace

TEST(MovieLength, ACutShortMovieLastsAsLongAsItsFramesOnDisk) {
    TempFolder folder;
    const fs::path whole = folder / "whole.mov", killed = folder / "killed.mov";
    ASSERT_TRUE(test_support::fragmented_movie(whole, "160x120"));
    // Into the last fragment: its index is on disk, most of its frames are not.
    cut(whole, killed, 0.93);

    auto whole_indexed = base::movie_length::indexed("ffmpeg", whole);
    ASSERT_TRUE(whole_indexed);
    EXPECT_NEAR(*whole_indexed, 6.0, 0.05);
    auto whole_cut = base::movie_length::cut_short("ffmpeg", whole);
    ASSERT_TRUE(whole_cut);
    EXPECT_EQ(*whole_cut, *whole_indexed) << "a whole movie keeps its own length";

    auto killed_indexed = base::movie_length::indexed("ffmpeg", killed);
    auto killed_cut = base::movie_length::cut_short("ffmpeg", killed);
    ASSERT_TRUE(killed_indexed && killed_cut);
    EXPECT_GT(*killed_indexed - *killed_cut, 0.2) << "the index claims frames that never reached the disk";
    EXPECT_GT(*killed_cut, 4.0);
    EXPECT_LT(*killed_cut, 6.0);

    // What is on disk decodes to the length given, to within a frame or two.
    base::process::Command count;
    count.argv = {"ffmpeg", "-v", "error", "-nostdin", "-i", killed.string(), "-map", "0:v:0", "-c", "copy",
                  "-f", "framemd5", "-"};
    auto counted = base::process::run(count);
    ASSERT_TRUE(counted && counted->ok());
    size_t frames = 0;
    for (size_t at = 0; (at = counted->output.find("\n0,", at)) != std::string::npos; ++at) ++frames;
    EXPECT_NEAR(*killed_cut, double(frames) / 30.0, 0.07);
}

// A busy machine's grab may hold a frame a second or more. A whole movie lasts until its index
// ends, though the last frame's length is in no packet; cut into its last fragment, it lasts no
// longer than the frames wholly on disk.
TEST(MovieLength, AFrameThatStandsLongKeepsItsTime) {
    TempFolder folder;
    const fs::path whole = folder / "whole.mov", killed = folder / "killed.mov";
    ASSERT_TRUE(test_support::fragmented_movie(whole, "160x120", 1));
    auto whole_cut = base::movie_length::cut_short("ffmpeg", whole);
    ASSERT_TRUE(whole_cut);
    EXPECT_NEAR(*whole_cut, 6.0, 0.05);

    // The last fragment's index on disk, its one frame's data not.
    base::process::Command where;
    where.argv = {"ffprobe", "-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", whole.string()};
    auto found = base::process::run(where);
    ASSERT_TRUE(found && found->ok());
    const std::string& positions = found->output;
    const size_t last_line = positions.find_last_of('\n', positions.size() - 2);
    const double last_frame_at = std::stod(positions.substr(last_line == std::string::npos ? 0 : last_line + 1));
    cut(whole, killed, last_frame_at / double(fs::file_size(whole)));
    auto killed_cut = base::movie_length::cut_short("ffmpeg", killed);
    ASSERT_TRUE(killed_cut);
    EXPECT_GE(*killed_cut, 4.0);
    EXPECT_LE(*killed_cut, 5.0);
}

TEST(MovieLength, WhatIsNoMovieHasNoLength) {
    TempFolder folder;
    test_support::write_text(folder / "notes.mov", "not a movie");
    for (const fs::path& file : {folder / "absent.mov", folder / "notes.mov", folder.path}) {
        SCOPED_TRACE(file.string());
        EXPECT_FALSE(base::movie_length::indexed("ffmpeg", file));
        EXPECT_FALSE(base::movie_length::cut_short("ffmpeg", file));
    }
}
