#pragma once
// Path pieces as text for names and messages.
#include <filesystem>
#include <string>

namespace quillora_export::paths {

// The path's bytes as UTF-8 text, each byte that is not valid UTF-8 replaced by U+FFFD.
std::string text_of(const std::filesystem::path& path);

}  // namespace quillora_export::paths
