#pragma once
// A local file's address for the page's media elements: "file://" and the absolute path, every
// byte but the unreserved ones and "/" percent-encoded, so a take folder named with spaces, "#",
// "?" or "%" addresses that file and no other.
#include <filesystem>
#include <string>

namespace ui {

std::string file_url(const std::filesystem::path& file);

}  // namespace ui
