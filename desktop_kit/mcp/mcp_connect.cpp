/*
 * Produces the texts a person needs to register this program with an assistant, and creates and
 * opens the desktop configuration file. Connect::create finds the running program and passes its
 * path to Connect::at, which fills in every member. The path on display and the file that gets
 * opened both come from desktop_config_file, so a change of location belongs there. Creation never
 * replaces an existing file.
 */
#include "desktop_kit/mcp/mcp_connect.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/folders.h"
#include "desktop_kit/foundation/utf8.h"
#include "desktop_kit/updates/launch.h"

namespace desktop_kit::mcp {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view CONFIG_IN_FOLDER = "Claude/claude_desktop_config.json";
constexpr std::string_view EMPTY_CONFIG = "{\n  \"mcpServers\": {}\n}\n";

// Bytes that are not UTF-8 become U+FFFD, one per byte, so every text shown stays valid.
std::string shown(std::string_view bytes) {
    if (utf8::valid(bytes)) return std::string(bytes);
    std::string out;
    // The lead byte suggests a length, and the sequence is kept only if it is complete and valid.
    // Otherwise one byte is replaced and the scan resumes at the next, so C3 followed by "(" gives
    // U+FFFD and then "(".
    for (size_t i = 0; i < bytes.size();) {
        size_t n = 1;
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        if (c >= 0x80 && i + n <= bytes.size() && utf8::valid(bytes.substr(i, n))) {
            out.append(bytes.substr(i, n));
            i += n;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

std::optional<std::string> running_executable() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) return std::nullopt;
    return exe.string();
}

// Written whole or not at all: a new file only, never over one that appeared meanwhile.
base::Result<void> write_new(const fs::path& file, std::string_view text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        // Someone else created the file first; that counts as success and its content stands.
        if (errno == EEXIST) return {};
        return base::fail(std::strerror(errno));
    }
    size_t done = 0;
    // A write may take fewer bytes than offered, so the loop continues from what was accepted; an
    // interrupted write is simply repeated.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is saved before close and unlink, which can change errno. A write of zero
            // bytes sets no errno, so EIO stands in for it.
            std::string why = std::strerror(n < 0 ? errno : EIO);
            ::close(fd);
            ::unlink(file.c_str());
            return base::fail(why);
        }
        done += static_cast<size_t>(n);
    }
    // Some write errors surface only on close, so a failure here also removes the file.
    if (::close(fd) != 0) {
        std::string why = std::strerror(errno);
        ::unlink(file.c_str());
        return base::fail(why);
    }
    return {};
}

}  // namespace

Connect Connect::at(std::string_view name, std::string_view exe) {
    // Both texts are made valid first because dump throws on a string that is not UTF-8.
    const std::string path = shown(exe);
    const std::string server = shown(name);
    nlohmann::json entry = {{"mcpServers", {{server, {{"args", {"mcp"}}, {"command", path}}}}}};
    return Connect{
        .exe = path,
        .snippet = entry.dump(2),
        .claude_command = "claude mcp add " + server + " --scope user -- \"" + path + "\" mcp",
        .codex_command = "codex mcp add " + server + " -- \"" + path + "\" mcp",
        .config_path = shown_config_path(desktop_config_file(), base::folders::home()),
    };
}

std::string shown_config_path(const std::optional<fs::path>& file, const std::optional<fs::path>& home) {
    if (!file) return "~/.config/" + std::string(CONFIG_IN_FOLDER);
    if (home && !home->empty()) {
        // Works on the path text alone, without touching the disk. With home /home/me,
        // /home/me/.config/x becomes ~/.config/x, while /etc/x gives a relative path starting with
        // ".." and is shown whole.
        fs::path relative = file->lexically_relative(*home);
        if (!relative.empty() && *relative.begin() != "..") return shown("~/" + relative.string());
    }
    return shown(file->string());
}

Connect Connect::create(std::string_view name) {
    return at(name, running_executable().value_or(std::string(name)));
}

std::optional<fs::path> desktop_config_file(const std::optional<fs::path>& config_folder) {
    if (!config_folder) return std::nullopt;
    return *config_folder / CONFIG_IN_FOLDER;
}

std::optional<fs::path> desktop_config_file() { return desktop_config_file(base::folders::config()); }

base::Result<void> open_desktop_config(const std::optional<fs::path>& config_folder) {
    const auto file = desktop_config_file(config_folder);
    if (!file) return base::fail("Couldn't find your home folder.");
    std::error_code ec;
    (void)fs::status(*file, ec);
    // A missing file sets ec, and so does any other failure to look at it; the exclusive create in
    // write_new protects a file that does exist.
    if (ec) {
        const fs::path folder = file->parent_path();
        // A folder that is already there is no error, and the call resets ec, so the next test
        // sees only this step's failure.
        fs::create_directories(folder, ec);
        if (ec) return base::fail("Couldn't make " + folder.string() + ": " + ec.message());
        if (auto w = write_new(*file, EMPTY_CONFIG); !w)
            return base::fail("Couldn't make " + file->string() + ": " + w.error().text);
    }
    return launch::open_file(*file);
}

base::Result<void> open_desktop_config() { return open_desktop_config(base::folders::config()); }

}  // namespace desktop_kit::mcp
