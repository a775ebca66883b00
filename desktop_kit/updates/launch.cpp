#include "desktop_kit/updates/launch.h"

#include <cstdlib>
#include <system_error>

#include "base/process.h"
#include "desktop_kit/foundation/addresses.h"
#include "desktop_kit/updates/launch_platform.h"

namespace desktop_kit::launch {
namespace fs = std::filesystem;

namespace {

std::string opener() {
    const char* configured = std::getenv("ORVANDEL_OPENER");
    return configured && *configured ? configured : "xdg-open";
}

// When the opener isn't installed the system's "No such file or directory" would read as if the
// file itself were missing: the sentence names what to install instead.
std::optional<base::Error> opener_missing(const fs::path& path) {
    const std::string program = opener();
    if (base::process::find_program(program)) return std::nullopt;
    const std::string install = program == "xdg-open" ? "xdg-utils" : program;
    return base::Error{"No program to open " + path.string() + " is installed: install " + install + "."};
}

bool has_metadata(const fs::path& path) {
    std::error_code ec;
    (void)fs::status(path, ec);
    return !ec;
}

// Absolute, so a name starting with "-" never reads as an option of the opener.
std::string argument(const fs::path& path) {
    std::error_code ec;
    fs::path full = fs::absolute(path, ec);
    return (ec ? path : full).string();
}

}  // namespace

std::string app_name(std::string_view id) {
    if (id == "quillora") return "Quillora";
    if (id == "dunmire") return "Dunmire";
    if (id == "fennoway") return "Fennoway";
    return std::string(id);
}

base::Result<void> open_app(std::string_view id, std::string_view site) {
    const std::string name = app_name(id);
    // The identifier comes from shared files: never a path or an option.
    const bool plain = !id.empty() && id.front() != '-' && id.find('/') == std::string_view::npos &&
                       id.find('\0') == std::string_view::npos;
    if (!plain || !platform::detach({std::string(id)}))
        return base::fail(name + " isn't installed: get it at " + std::string(site) + "/en/apps/" + std::string(id) + ".");
    return {};
}

base::Result<void> open_app(std::string_view id) { return open_app(id, addresses::site); }

base::Result<void> open_file(const fs::path& path) {
    if (!has_metadata(path)) return base::fail(path.string() + " isn't there any more.");
    if (auto missing = opener_missing(path)) return std::unexpected(*missing);
    if (auto r = platform::detach({opener(), argument(path)}); !r)
        return base::fail("Couldn't open " + path.string() + ": " + r.error().text);
    return {};
}

base::Result<void> reveal(const fs::path& path) {
    if (!has_metadata(path)) return base::fail(path.string() + " isn't there any more.");
    const fs::path full = argument(path);
    const fs::path holder = full.has_filename() ? full.parent_path() : full.parent_path().parent_path();
    if (auto missing = opener_missing(path)) return std::unexpected(*missing);
    if (auto r = platform::detach({opener(), holder.string()}); !r)
        return base::fail("Couldn't show " + path.string() + ": " + r.error().text);
    return {};
}

}  // namespace desktop_kit::launch
