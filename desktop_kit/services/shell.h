#pragma once
// Runs command lines through the user's login shell with a hard time limit, and reads
// environment variables as that shell defines them. Blocks the calling thread for up to about
// three seconds: never call it on the UI thread.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace desktop_kit::shell {

inline constexpr std::chrono::milliseconds limit{3000};

// "SHELL" when it is set and not empty, else the account's shell, else "/bin/sh".
std::string login_shell();

// The command's standard output when the shell ends with status 0 within the limit (an empty
// text when the output is not UTF-8); none otherwise. The shell runs as `SHELL -lc command`
// with its input at end of file and its error output discarded, in a process group of its
// own that is killed whole at the limit.
std::optional<std::string> run(std::string_view command);
std::optional<std::string> run(std::string_view command, const std::string& shell,
                               std::chrono::milliseconds time_limit = limit);

// The values the login shell gives the named variables; unset, empty and blank ones are left
// out, and so are names that are not plain identifiers (letters, digits, underscores).
std::map<std::string, std::string> login_vars(const std::vector<std::string>& names);
std::map<std::string, std::string> login_vars(const std::vector<std::string>& names, const std::string& shell);

// The NAME=value lines of the output for requested names, in output order, trimmed; lines
// with an empty value are skipped.
std::vector<std::pair<std::string, std::string>> parse_vars(std::string_view output,
                                                            const std::vector<std::string>& names);

}  // namespace desktop_kit::shell
