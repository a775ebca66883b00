#pragma once
// How long a recording is, as ffmpeg reads it from the file.
#include <filesystem>
#include <optional>

namespace base::movie_length {

// The length the movie's own index gives; none when ffmpeg can't read it.
std::optional<double> indexed(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);

// The length of a movie that may have been cut short (killed, a full disk): the index of its last
// fragment can count frames whose data never reached the disk, so where the file ends inside a
// fragment and the frames on disk end clearly before the index does, their start is the length.
// Reads the whole file's packets (never decodes them), so it is kept for files that may be cut short.
std::optional<double> cut_short(const std::filesystem::path& ffmpeg, const std::filesystem::path& file);

}  // namespace base::movie_length
