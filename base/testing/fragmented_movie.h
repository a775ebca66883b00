#pragma once
// A movie written as the recorder writes one: a fragment a second, its index up front.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace test_support {

// Six seconds of a test picture at `fps` frames a second, `size` as "WxH".
base::Result<void> fragmented_movie(const std::filesystem::path& file, const std::string& size, int fps = 30);

// The movie's header alone, as its recorder writes it before the first fragment: every box up to
// and with "moov", a few hundred bytes.
base::Result<void> header_only_movie(const std::filesystem::path& file);

// `seconds` of a tone on each of `tracks` sound tracks, as the recorder writes "sound.mov".
base::Result<void> sound_movie(const std::filesystem::path& file, double seconds, int tracks = 1);

}  // namespace test_support
