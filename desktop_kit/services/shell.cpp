/*
 * Runs commands through the user's login shell and uses that to read environment variables.
 * login_vars builds one command line that prints NAME=value for the accepted names, run executes
 * it and collects the output, and parse_vars picks the requested names out of whatever the shell
 * printed. One shell start therefore serves the whole list of names.
 */
#include "desktop_kit/services/shell.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/folders.h"
#include "base/process.h"
#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"

namespace desktop_kit::shell {

namespace {

// Names go into the command line: anything but a plain identifier could inject commands.
bool plain_identifier(std::string_view name) {
    // A leading digit is refused because the shell reads "$1A" as its first positional parameter
    // followed by "A". The cast matters: isdigit is undefined for negative char values.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

std::string login_shell() {
    if (const char* s = std::getenv("SHELL"); s && *s && utf8::valid(s)) return s;
    // Only an absolute path is accepted from the account; anything else falls through to /bin/sh.
    if (auto a = base::folders::account(); a && a->shell.starts_with('/')) return a->shell;
    return "/bin/sh";
}

std::optional<std::string> run(std::string_view command, const std::string& shell, std::chrono::milliseconds time_limit) {
    base::process::Command c{
        .argv = {shell, "-lc", std::string(command)},
        .input = base::process::In::Null,
        .output = base::process::Out::Collect,
        .error = base::process::Out::Null,
        // Killing only the shell would leave what it started holding the output open.
        .own_group = true,
        .timeout = time_limit,
    };
    auto finished = base::process::run(c);
    if (!finished || !finished->ok()) return std::nullopt;
    // Undecodable output still counts as a successful run, so callers get an empty text here
    // rather than none.
    if (!utf8::valid(finished->output)) return std::string();
    return std::move(finished->output);
}

std::optional<std::string> run(std::string_view command) { return run(command, login_shell()); }

std::map<std::string, std::string> login_vars(const std::vector<std::string>& names, const std::string& shell) {
    std::string command;
    std::vector<std::string> asked;
    for (auto& name : names) {
        if (!plain_identifier(name)) continue;
        if (!command.empty()) command += "; ";
        // For HOME this adds: printf 'HOME=%s\n' "$HOME". The double quotes keep the value from
        // being split or globbed, and passing it through %s keeps percent signs in it literal.
        command += "printf '" + name + "=%s\\n' \"$" + name + "\"";
        asked.push_back(name);
    }
    std::map<std::string, std::string> vars;
    // With no acceptable name there is nothing to ask, so no shell is started.
    if (asked.empty()) return vars;
    auto output = run(command, shell);
    if (!output) return vars;
    // A later line for the same name overwrites an earlier one, so a value printed by our command
    // wins over a similar line a profile printed while starting.
    for (auto& [name, value] : parse_vars(*output, asked)) vars[name] = std::move(value);
    return vars;
}

std::map<std::string, std::string> login_vars(const std::vector<std::string>& names) {
    return login_vars(names, login_shell());
}

std::vector<std::pair<std::string, std::string>> parse_vars(std::string_view output,
                                                            const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!output.empty()) {
        size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        // The last line may lack a newline; removing everything then is what ends the loop.
        output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Splits at the first "=", so "A=b=c" gives the name A and the value "b=c". Lines without
        // one, such as a greeting from a profile, are passed over.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = base::text::trim(line.substr(0, eq));
        std::string_view value = base::text::trim(line.substr(eq + 1));
        if (value.empty() || std::find(names.begin(), names.end(), name) == names.end()) continue;
        out.emplace_back(std::string(name), std::string(value));
    }
    return out;
}

}  // namespace desktop_kit::shell
