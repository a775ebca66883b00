#pragma once
// What the connect window shows for one executable, and the desktop assistant's configuration
// file that it creates when missing and opens. UI-free: the tool server links it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace desktop_kit::mcp {

struct Connect {
    std::string exe;             // the program assistants must start
    std::string snippet;         // the desktop assistant's configuration entry
    std::string claude_command;  // registers the server with Claude Code
    std::string codex_command;   // registers the server with Codex
    std::string config_path;     // the configuration file as shown to the person

    bool operator==(const Connect&) const = default;

    static Connect at(std::string_view name, std::string_view exe);
    // The running executable's path, or the name itself when it can't be read.
    static Connect create(std::string_view name);
};

// The desktop assistant's configuration file in the configuration folder ("XDG_CONFIG_HOME",
// else "~/.config"); none without either.
std::optional<std::filesystem::path> desktop_config_file();
std::optional<std::filesystem::path> desktop_config_file(const std::optional<std::filesystem::path>& config_folder);
// The file as the person reads it: "~/…" below the home folder, else the whole path.
std::string shown_config_path(const std::optional<std::filesystem::path>& file,
                              const std::optional<std::filesystem::path>& home);

// Creates the file with an empty server list when it is missing (an existing one is never read
// or written) and hands it to the desktop's opener without waiting.
base::Result<void> open_desktop_config();
base::Result<void> open_desktop_config(const std::optional<std::filesystem::path>& config_folder);

}  // namespace desktop_kit::mcp
