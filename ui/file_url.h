#pragma once
// A local file's address for the page's media elements: "file://" and the absolute path, every
// byte but the unreserved ones and "/" percent-encoded, so a take folder named with spaces, "#",
// "?" or "%" addresses that file and no other.
#include <filesystem>
#include <memory>
#include <string>

#include "base/held_file.h"

namespace ui {

std::string file_url(const std::filesystem::path& file);

// The page's process opens a file: address itself, waiting as long as the open does: a pipe or a
// device put under the file's name would hold the whole page, and its process after the window
// went. So the file is opened here, without waiting, and only a regular file is given, by an
// address that leads to the file opened ("/proc/{pid}/fd/{n}"), never to what is put under its
// name later: the page may load it again at any time. The address holds while this lives.
struct HeldFile {
    std::string url;
    std::shared_ptr<const base::files::HeldFile> file;
};

// Null for anything but a regular file, or a file that can't be opened.
std::shared_ptr<const HeldFile> held_file_url(const std::filesystem::path& file);

}  // namespace ui
