#pragma once
// Whether a QuickTime file holds its movie index (the "moov" box): only the 8-byte headers of
// the top-level boxes are read, so a file of many gigabytes is checked in a few reads.
#include <filesystem>

namespace quillora_capture::ffmpeg {

bool has_movie_index(const std::filesystem::path& file);

}  // namespace quillora_capture::ffmpeg
