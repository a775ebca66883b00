#include "export/job/naming.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "base/files.h"
#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"
#include "export/common/paths.h"

namespace quillora_export {
namespace fs = std::filesystem;
using quillora_core::project::Aspect;

namespace {

std::string size_word(const Settings& s) {
    if (s.format == Format::Mp4) {
        switch (s.width) {
            case 1920: return "1080p";
            case 2560: return "1440p";
            case 3840: return "4K";
            default: break;
        }
    }
    return std::to_string(s.width) + "px";
}

std::string_view shape_word(Aspect aspect) {
    switch (aspect) {
        case Aspect::Landscape16x9: return "16x9";
        case Aspect::Portrait9x16: return "9x16";
        case Aspect::Square: return "1x1";
        case Aspect::Source: break;
    }
    return "";
}

// The shortest decimal that reads back as the same double, never in exponent form: 1, 1.25, 0.75.
std::string speed_word(double speed) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, speed, std::chars_format::fixed);
    return std::string(buf, r.ptr) + "x";
}

bool unsafe(char32_t c) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
    return std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

// The take folder's path without trailing separators, so "/lib/Demo/" names the folder Demo.
fs::path folder_of(const fs::path& take_folder) {
    fs::path p = take_folder;
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

std::string export_name(std::string_view take_name, const Settings& settings, Aspect aspect, bool blanks_cut,
                        const std::tm& now, double speed) {
    std::vector<std::string> words{std::string(take_name), size_word(settings), std::to_string(settings.fps) + "fps"};
    if (auto shape = shape_word(aspect); !shape.empty()) words.emplace_back(shape);
    words.push_back(speed_word(speed));
    words.emplace_back(blanks_cut ? "blanks cut" : "with blanks");
    if (settings.muted) words.emplace_back("muted");

    std::string name;
    for (auto& w : words) {
        if (!name.empty()) name += ' ';
        name += w;
    }
    char stamp[64];
    size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &now);
    return name + " (exported " + std::string(stamp, n) + ")";
}

std::optional<std::string> clean_export_name(std::string_view typed, Format format) {
    std::string_view text = base::text::trim(typed);
    std::string suffix = "." + std::string(extension(format));
    if (text.ends_with(suffix)) text.remove_suffix(suffix.size());

    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t start = at;
        char32_t c = base::text::next(text, at);
        if (unsafe(c)) out += '-';
        else if (c == U'\uFFFD') out += "\xEF\xBF\xBD";  // broken bytes never reach a file name
        else out.append(text.substr(start, at - start));
    }
    while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
    std::string cleaned(base::text::trim(out));
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

fs::path export_path(const fs::path& take_folder, std::string_view name, Format format) {
    fs::path file = std::string(name) + "." + std::string(extension(format));
    fs::path folder = folder_of(take_folder);
    if (!folder.has_filename()) return folder / file;
    return folder.replace_filename(file);
}

namespace {

// The video's stem if the file is an "mp4" or "gif" by name.
std::optional<std::string> video_stem(const fs::path& path) {
    const std::string file = path.filename().native();
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;  // a leading dot starts no extension
    std::string_view ext = std::string_view(file).substr(dot + 1);
    if (!desktop_kit::utf8::valid(ext) || (ext != "mp4" && ext != "gif")) return std::nullopt;
    return paths::text_of(file.substr(0, dot));
}

bool names_take(std::string_view stem, std::string_view name) {
    return stem.starts_with(name) && (stem.size() == name.size() || stem[name.size()] == ' ');
}

std::optional<std::string> take_name(const fs::path& take_folder) {
    fs::path last = folder_of(take_folder).filename();
    if (last.empty() || last == "." || last == "..") return std::nullopt;
    return paths::text_of(last);
}

void by_path(std::vector<fs::path>& found) {
    // One folder, so comparing the names byte by byte orders the paths.
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
}

}  // namespace

Videos videos_in(const fs::path& folder) {
    Videos videos;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return videos;
    // An entry that can't be read ends the listing; what was found before it is kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec))
        if (auto stem = video_stem(it->path())) videos.by_stem.emplace_back(std::move(*stem), it->path());
    std::sort(videos.by_stem.begin(), videos.by_stem.end());
    return videos;
}

std::vector<fs::path> exports_of(const Videos& videos, const fs::path& take_folder) {
    auto name = take_name(take_folder);
    if (!name) return {};
    std::vector<fs::path> found;
    // Every stem that begins with the name sorts at or after it, and those come together. Only
    // the take's own names are looked at on disk: a library folder holds thousands of videos.
    auto it = std::lower_bound(videos.by_stem.begin(), videos.by_stem.end(), std::pair<std::string, fs::path>(*name, {}));
    for (; it != videos.by_stem.end() && it->first.starts_with(*name); ++it)
        if (names_take(it->first, *name) && base::files::is_file(it->second)) found.push_back(it->second);
    by_path(found);
    return found;
}

std::vector<fs::path> exports_of(const fs::path& take_folder) {
    auto name = take_name(take_folder);
    if (!name) return {};
    std::error_code ec;
    fs::directory_iterator it(folder_of(take_folder).parent_path(), ec);
    if (ec) return {};
    std::vector<fs::path> found;
    // An entry that can't be read ends the listing; what was found before it is kept.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        auto stem = video_stem(it->path());
        if (stem && names_take(*stem, *name) && base::files::is_file(it->path())) found.push_back(it->path());
    }
    by_path(found);
    return found;
}

}  // namespace quillora_export
