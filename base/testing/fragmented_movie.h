#pragma once
// A movie written as the recorder writes one: a fragment a second, its index up front.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace test_support {

// Six seconds of a test picture at `fps` frames a second, `size` as "WxH".
base::Result<void> fragmented_movie(const std::filesystem::path& file, const std::string& size, int fps = 30);

}  // namespace test_support
