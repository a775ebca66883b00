/*
 * Lists the paths where ffmpeg may be, in order of preference, and takes the first that is a
 * regular file. The list is built purely from the values passed in, so its order doesn't depend on
 * what is installed; the find without arguments supplies the real PATH and configuration folder.
 * Nothing is remembered between calls, so an ffmpeg installed meanwhile is found by the next one.
 */
#include "app/ffmpeg_lookup.h"

#include <cstdlib>
#include <system_error>

#include "app/data_dir.h"
#include "base/folders.h"

namespace quillora::ffmpeg_lookup {
namespace fs = std::filesystem;

fs::path tools_dir() { return data_dir() / "tools"; }

std::vector<fs::path> candidates(const fs::path& tools, std::optional<std::string_view> path_value,
                                 const std::optional<fs::path>& config) {
    std::vector<fs::path> out{tools / "ffmpeg"};
    if (path_value) {
        std::string_view rest = *path_value;
        for (;;) {
            size_t colon = rest.find(':');
            // Without a colon left, this takes all that remains, and the loop ends after it.
            // "/a::/b" gives /a/ffmpeg and /b/ffmpeg.
            std::string_view folder = rest.substr(0, colon);
            // An empty entry would mean the current folder, which is no place to run programs from.
            if (!folder.empty()) out.push_back(fs::path(folder) / "ffmpeg");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const char* folder : {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"})
        out.push_back(fs::path(folder) / "ffmpeg");
    out.push_back((config ? *config / "Tarrowby" : fs::path("Tarrowby")) / "tools" / "ffmpeg");
    return out;
}

std::optional<fs::path> find(const std::vector<fs::path>& candidates) {
    for (const auto& c : candidates) {
        // With an error code, a folder that can't be read counts as a miss instead of throwing,
        // and the search goes on.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return std::nullopt;
}

std::optional<fs::path> find() {
    const char* path_value = std::getenv("PATH");
    return find(candidates(tools_dir(), path_value ? std::optional<std::string_view>(path_value) : std::nullopt,
                           base::folders::config()));
}

base::Result<fs::path> ensure() {
    if (auto found = find()) return *found;
    return base::fail("Getting ffmpeg: no ffmpeg program was found on this computer; install ffmpeg and try again");
}

}  // namespace quillora::ffmpeg_lookup
