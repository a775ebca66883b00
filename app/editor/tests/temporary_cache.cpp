// The editor makes the preview's copies in the user's cache folder: the editor's test programs
// point it at a temporary folder of their own, removed at their end. Set before main, while no
// other thread can read the environment.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {
namespace fs = std::filesystem;

const bool set_up = [] {
    std::string pattern = (fs::temp_directory_path() / "quillora-cache-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    static const fs::path folder = pattern;
    setenv("XDG_CACHE_HOME", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    return true;
}();

}  // namespace
