/*
 * Works out the user's folders from environment variables, the user database and "user-dirs.dirs".
 * Each variable passes through absolute, so an unset, empty or relative one gives way to the next
 * source. The functions without arguments gather the real values and leave the choice to the inner
 * ones, except videos, which also reads the file. Only paths are made here: no folder is created
 * or checked for existence.
 */
#include "base/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"

namespace base::folders {
namespace fs = std::filesystem;

namespace {
std::optional<std::string_view> variable(const char* name) {
    // The view points into the environment itself, so it must be used before the variable is
    // changed.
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
    // A user without an entry is no error to getpwuid_r: it returns 0 and leaves found null. The
    // texts of the entry lie in buf, so Account copies them before it goes.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return std::nullopt;
    return Account{found->pw_dir ? found->pw_dir : "", found->pw_shell ? found->pw_shell : ""};
}

std::optional<fs::path> home() {
    if (auto h = absolute(variable("HOME"))) return h;
    // The user database is asked only when "HOME" is of no use.
    auto a = account();
    return a ? absolute(a->home) : std::nullopt;
}

std::optional<fs::path> config(std::optional<std::string_view> xdg_config_home, const std::optional<fs::path>& home) {
    if (auto c = absolute(xdg_config_home)) return c;
    if (!home) return std::nullopt;
    return *home / ".config";
}

std::optional<fs::path> config() { return config(variable("XDG_CONFIG_HOME"), home()); }

std::optional<fs::path> cache(std::optional<std::string_view> xdg_cache_home, const std::optional<fs::path>& home) {
    if (auto c = absolute(xdg_cache_home)) return c;
    if (!home) return std::nullopt;
    return *home / ".cache";
}

std::optional<fs::path> cache() { return cache(variable("XDG_CACHE_HOME"), home()); }

std::optional<fs::path> videos(const std::optional<fs::path>& home) {
    if (!home) return std::nullopt;
    return *home / "Videos";
}

std::optional<fs::path> videos(std::optional<std::string_view> xdg_videos_dir, const std::optional<fs::path>& home) {
    if (auto v = absolute(xdg_videos_dir)) return v;
    return videos(home);
}

namespace {
// One line's value for the key: the text between the quotes after "KEY=", backslashes escaping
// the next character; none when the line is about something else.
std::optional<std::string> dirs_value(std::string_view line, std::string_view key) {
    auto skip_blanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    skip_blanks();
    // Requiring "=" right after the key and blanks keeps a longer key, such as
    // "XDG_VIDEOS_DIR_OLD", from matching.
    if (!line.starts_with('=')) return std::nullopt;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') return value;
        // The backslash is dropped and the next character taken as it is, so an escaped quote
        // doesn't end the value.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return std::nullopt;  // no closing quote
}
}  // namespace

std::optional<fs::path> user_dir(std::string_view text, std::string_view key, const std::optional<fs::path>& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        auto value = dirs_value(line, key);
        if (!value) continue;
        std::string_view v = *value;
        if (v.starts_with("$HOME")) {
            v.remove_prefix(5);
            // Only a slash or the end may follow "$HOME", so "$HOMES/a" is skipped. The slashes
            // are then stripped because joining a path with an absolute one discards the left
            // side: "$HOME/Clips" with home "/home/u" must give "/home/u/Clips", not "/Clips".
            if (!home || (!v.empty() && v.front() != '/')) continue;
            while (v.starts_with('/')) v.remove_prefix(1);
            found = v.empty() ? *home : *home / v;
        } else if (v.starts_with('/')) {
            // Any other value leaves an earlier valid one in place.
            found = fs::path(v);
        }
    }
    return found;
}

std::optional<fs::path> videos() {
    if (auto v = absolute(variable("XDG_VIDEOS_DIR"))) return v;
    // Looked up once, so the configuration folder, "$HOME" in the file and the fallback agree. An
    // unreadable file or a missing entry falls through to "Videos".
    auto h = home();
    if (auto c = config(variable("XDG_CONFIG_HOME"), h))
        if (auto text = files::read(*c / "user-dirs.dirs"))
            if (auto named = user_dir(*text, "XDG_VIDEOS_DIR", h)) return named;
    return videos(h);
}

}  // namespace base::folders
