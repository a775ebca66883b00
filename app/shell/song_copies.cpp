/*
 * Deletes the song copies in a take folder that no song refers to any more. The names used by the
 * saved project and the open document form one set, and files outside it go if is_copy knows their
 * name.
 */
#include "app/shell/song_copies.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <system_error>

namespace quillora::takes::song_copies {
namespace fs = std::filesystem;
using quillora_core::project::Project;

// "music-1700.mp3" passes; "music-.mp3", "music-17.", "music-17.MP3" and "music-17.tar.gz" don't.
bool is_copy(std::string_view name) {
    constexpr std::string_view prefix = "music-";
    if (!name.starts_with(prefix)) return false;
    name.remove_prefix(prefix.size());
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == name.size()) return false;
    const auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    const auto lower_or_digit = [&](char c) { return digit(c) || (c >= 'a' && c <= 'z'); };
    return std::all_of(name.begin(), name.begin() + dot, digit) &&
           std::all_of(name.begin() + dot + 1, name.end(), lower_or_digit);
}

void remove_unused(const fs::path& take, const Project* open, std::optional<fs::file_time_type> older_than) {
    auto saved = Project::load(take / "project.json");
    if (!saved) return;
    std::set<std::string> used;
    for (const Project* project : {static_cast<const Project*>(&*saved), open})
        if (project)
            for (const auto& piece : project->music) used.insert(piece.file);
    std::vector<fs::path> unused;
    std::error_code ec;
    for (fs::directory_iterator it(take, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code type_ec;
        if (!is_copy(name) || used.contains(name) || !it->is_regular_file(type_ec) || it->is_symlink(type_ec)) continue;
        if (older_than) {
            const auto changed = it->last_write_time(type_ec);
            // A copy whose time can't be read stays, as does one changed at exactly that moment.
            if (type_ec || changed >= *older_than) continue;
        }
        unused.push_back(it->path());
    }
    // Removed after the walk, so the folder doesn't change while it is being listed.
    for (const auto& file : unused) fs::remove(file, ec);  // one left stays until the next time
}

}  // namespace quillora::takes::song_copies
