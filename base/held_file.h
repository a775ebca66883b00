#pragma once
// A regular file held open for reading by others later (a page's player, a served request):
// opened without waiting, so a pipe or a device put under the file's name can't hold the caller,
// and refused unless it is a regular file. What is put under the name afterwards never replaces
// what is held.
#include <filesystem>
#include <memory>

namespace base::files {

struct HeldFile {
    int fd = -1;
    explicit HeldFile(int opened) : fd(opened) {}
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
};

// Null for anything but a regular file, or a file that can't be opened.
std::shared_ptr<const HeldFile> hold(const std::filesystem::path& file);

}  // namespace base::files
