#pragma once
// The secret of the loopback channel: the tool-server process reads it from the data folder and
// sends it with every request, so only the same user can drive the application.
#include <filesystem>
#include <string>

namespace quillora::remote {

// 32 lower-case hexadecimal digits from the system's random source; empty when it fails.
std::string random_hex();

// A new token of 32 lower-case hexadecimal digits from the system's random source, written to
// "instance.token" in the folder (mode 0600, replacing the old file whole); empty when it can't
// be made or written, and then only "show" is honoured.
std::string write_token(const std::filesystem::path& folder);

}  // namespace quillora::remote
