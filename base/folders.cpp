#include "base/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace base::folders {
namespace fs = std::filesystem;

namespace {
std::optional<std::string_view> variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string_view>(v) : std::nullopt;
}

// Relative values are refused: they would name a different folder in every working folder.
std::optional<fs::path> absolute(std::optional<std::string_view> value) {
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return fs::path(*value);
}
}  // namespace

std::optional<Account> account() {
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return Account{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

std::optional<fs::path> home() {
    if (auto h = absolute(variable("HOME"))) return h;
    auto a = account();
    return a ? absolute(a->home) : std::nullopt;
}

std::optional<fs::path> config(std::optional<std::string_view> xdg_config_home, const std::optional<fs::path>& home) {
    if (auto c = absolute(xdg_config_home)) return c;
    if (!home) return std::nullopt;
    return *home / ".config";
}

std::optional<fs::path> config() { return config(variable("XDG_CONFIG_HOME"), home()); }

std::optional<fs::path> videos(const std::optional<fs::path>& home) {
    if (!home) return std::nullopt;
    return *home / "Videos";
}

std::optional<fs::path> videos(std::optional<std::string_view> xdg_videos_dir, const std::optional<fs::path>& home) {
    if (auto v = absolute(xdg_videos_dir)) return v;
    return videos(home);
}

std::optional<fs::path> videos() { return videos(variable("XDG_VIDEOS_DIR"), home()); }

}  // namespace base::folders
