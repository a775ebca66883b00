#include "app/shell/library.h"

#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "app/shell/takes.h"
#include "desktop_kit/library/merge.h"
#include "export/job/naming.h"
#include "export/job/settings.h"

namespace quillora::library {
namespace fs = std::filesystem;
namespace kit = desktop_kit::library;

namespace {

constexpr std::string_view app_id = "quillora";

std::string id_of(const fs::path& folder) { return "quillora:" + kit::lossy(folder); }

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// " clip " needs a blank on both sides, so "Take clip.mp4" stays a video.
kit::Role role_of_export(const fs::path& video) {
    if (video.extension() == ".gif") return kit::Role::Clip;
    const std::string stem = video.stem().string();
    return stem.find(" clip ") != std::string::npos ? kit::Role::Clip : kit::Role::Video;
}

// The export with the latest readable time; an unreadable one ranks below all, and a tie goes
// to the later one in the list.
const fs::path& newest(const std::vector<fs::path>& exports) {
    size_t best = 0;
    std::optional<fs::file_time_type> best_time = kit::modified(exports[0]);
    for (size_t i = 1; i < exports.size(); ++i) {
        auto t = kit::modified(exports[i]);
        if (!best_time || (t && *t >= *best_time)) {
            best = i;
            best_time = t;
        }
    }
    return exports[best];
}

}  // namespace

desktop_kit::library::FolderStamp stamp() { return kit::folder_stamp(takes::library()); }

void sync_take(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || !folder.has_filename()) {
        (void)kit::remove(id_of(folder));
        return;
    }
    const auto exports = quillora_export::exports_of(folder);
    const fs::path project = folder / "project.json";
    const fs::path screen = folder / "screen.mov";

    kit::Status status = kit::Status::Recording;
    fs::path date_source = screen;
    if (is_regular(project)) {
        status = exports.empty() ? kit::Status::Polishing : kit::Status::Ready;
        date_source = exports.empty() ? project : newest(exports);
    }

    auto item = kit::Item::create(id_of(folder), app_id, kit::Kind::Video, kit::lossy(folder.filename()), status);
    if (is_regular(screen)) item = std::move(item).with_file(screen, kit::Role::Source);
    for (const fs::path& video : exports) {
        item = std::move(item).with_file(video, role_of_export(video));
        for (const fs::path& captions : quillora_export::caption_files(video))
            if (is_regular(captions)) item = std::move(item).with_file(captions, kit::Role::Captions);
    }
    if (auto time = kit::modified(date_source)) item.date = kit::day_of(*time);
    item.open = kit::lossy(folder);
    (void)kit::upsert(std::move(item));
}

void sync_all() {
    const fs::path folder = takes::library();
    std::set<std::string> keep;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // An unlistable library (an unmounted disk, a mistyped QUILLORA_LIBRARY) says nothing about
    // which takes are gone: removing their items would lose what people set on them.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path dir = it->path();
        std::error_code dir_ec;
        if (!fs::is_directory(dir, dir_ec)) continue;
        const std::string id = id_of(dir);
        if (is_regular(dir / "screen.mov")) {
            sync_take(dir);
            keep.insert(id);
        } else if (kit::get(id)) {
            keep.insert(id);
        }
    }
    // A listing cut short by a read error is incomplete in the same way.
    if (ec) return;
    (void)kit::retain(app_id, "quillora:", keep);
}

void recording(const fs::path& folder) {
    const std::string title = folder.has_filename() ? kit::lossy(folder.filename()) : std::string();
    auto item = kit::Item::create(id_of(folder), app_id, kit::Kind::Video, title, kit::Status::Recording);
    item.open = kit::lossy(folder);
    (void)kit::upsert(std::move(item));
}

}  // namespace quillora::library
