#pragma once
// The user's folders on this system, in one place. Each answer has an inner variant that takes
// the variables it is made from, so tests never depend on (or touch) the real home folder;
// functions elsewhere that use a folder likewise take it as an argument in an inner variant.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace base::folders {

// The account's entry in the system's user database (empty texts where it has none).
struct Account {
    std::string home;
    std::string shell;  // the login shell
};
std::optional<Account> account();

// "HOME" when it is an absolute path, else the account's home folder from the system's user
// database when that is absolute; none otherwise.
std::optional<std::filesystem::path> home();

// The configuration folder: "XDG_CONFIG_HOME" when it is an absolute path, else ".config" in
// the home folder; none without a home folder.
std::optional<std::filesystem::path> config();
std::optional<std::filesystem::path> config(std::optional<std::string_view> xdg_config_home,
                                            const std::optional<std::filesystem::path>& home);

// The folder for the user's cached files, which may go at any time: "XDG_CACHE_HOME" when it is
// an absolute path, else ".cache" in the home folder; none without a home folder.
std::optional<std::filesystem::path> cache();
std::optional<std::filesystem::path> cache(std::optional<std::string_view> xdg_cache_home,
                                           const std::optional<std::filesystem::path>& home);

// The folder for the user's videos: "XDG_VIDEOS_DIR" when it is an absolute path, else the
// entry of that name in "user-dirs.dirs" in the configuration folder, else "Videos" in the home
// folder; none without either.
std::optional<std::filesystem::path> videos();
std::optional<std::filesystem::path> videos(const std::optional<std::filesystem::path>& home);
// The same with "XDG_VIDEOS_DIR" first, when it is an absolute path.
std::optional<std::filesystem::path> videos(std::optional<std::string_view> xdg_videos_dir,
                                            const std::optional<std::filesystem::path>& home);

// The folder that a "user-dirs.dirs" text names for the key (such as "XDG_VIDEOS_DIR"): a value
// "$HOME" or "$HOME/…" below the home folder, or an absolute path; none when the key is missing
// or its value is neither. The last valid line of the key counts.
std::optional<std::filesystem::path> user_dir(std::string_view dirs_text, std::string_view key,
                                              const std::optional<std::filesystem::path>& home);

}  // namespace base::folders
