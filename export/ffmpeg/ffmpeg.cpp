/*
 * Finds an ffmpeg to run, and downloads one only when none is found. The folders to search are
 * gathered first, then turned into an ordered list of paths, of which the first runnable one wins.
 * The forms that take Places search just what they are given, while the short ones fill it in from
 * the running process.
 */
#include "export/ffmpeg/ffmpeg.h"

#include <cstdlib>
#include <unistd.h>

#include "base/folders.h"

namespace quillora_export {
namespace fs = std::filesystem;

namespace {

// A folder can pass the X_OK check too, hence the test for a regular file; a missing path counts
// as not runnable.
bool runnable(const fs::path& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace

Places places() {
    auto config = base::folders::config();
    const char* path = std::getenv("PATH");
    return Places{
        .tools = tools::dir(config),
        .path = path ? std::optional<std::string>(path) : std::nullopt,
        .system = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"},
        .tarrowby = (config ? *config : fs::path()) / "Tarrowby" / "tools",
    };
}

std::vector<fs::path> candidates(const Places& places) {
    std::vector<fs::path> out{places.tools / "ffmpeg"};
    if (places.path) {
        std::string_view rest = *places.path;
        while (true) {
            size_t colon = rest.find(':');
            // With PATH "/a::/b" the rounds see "/a", an empty entry and "/b"; the last has no
            // colon after it, so the loop ends only once it is handled.
            std::string_view folder = rest.substr(0, colon);
            // An empty entry would mean the current folder: never run a program from wherever we are.
            if (!folder.empty()) out.push_back(fs::path(folder) / "ffmpeg");
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (auto& folder : places.system) out.push_back(folder / "ffmpeg");
    out.push_back(places.tarrowby / "ffmpeg");
    return out;
}

std::optional<fs::path> ffmpeg(const Places& places) {
    for (auto& candidate : candidates(places))
        if (runnable(candidate)) return candidate;
    return std::nullopt;
}

std::optional<fs::path> ffmpeg() { return ffmpeg(places()); }

Result<fs::path> ensure_ffmpeg(const Places& places, const tools::Download& download,
                               const tools::OnProgress& progress, const tools::ShouldCancel& cancel) {
    if (auto found = ffmpeg(places)) return *found;
    auto got = tools::ensure_ffmpeg(places.tools, download, progress, cancel);
    // Whatever ended the download, its text becomes the reason and the kind is FfmpegMissing, not
    // Cancelled.
    if (!got) return std::unexpected(ffmpeg_missing(got.error().text));
    return *got;
}

Result<fs::path> ensure_ffmpeg(const tools::OnProgress& progress, const tools::ShouldCancel& cancel) {
    return ensure_ffmpeg(places(), tools::download(), progress, cancel);
}

}  // namespace quillora_export
