#pragma once
// What ffmpeg tells of a file in its diagnostics ("-i" without an output).
#include <optional>
#include <string_view>

namespace base::ffmpeg_text {

// The length after "Duration: " in seconds; none when it says "N/A" or can't be read.
std::optional<double> duration(std::string_view diagnostics);

}  // namespace base::ffmpeg_text
