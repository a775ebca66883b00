#include "export/job/export.h"

#include <algorithm>
#include <random>
#include <span>
#include <system_error>
#include <unistd.h>

#include "base/files.h"
#include "base/working_files.h"
#include "export/common/paths.h"
#include "export/job/captions.h"

namespace quillora_export {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view working_mark = ".exporting-";
// The endings an export's working files get after ".{stem}{mark}{digits}": the video's, then
// the caption files' (written through temporaries of their own, see written_through).
constexpr std::string_view video_endings[] = {".mp4", ".gif"};
constexpr std::string_view caption_endings[] = {".srt", ".vtt", ".chapters.txt"};
// The longest ending a file of one export gets after its stem: ".chapters.txt".
constexpr size_t longest_ending = 13;
// The tag's digits: a 32-bit number.
constexpr size_t tag_digits = 10;
// "." + mark + the tag.
constexpr size_t working_extra = 1 + working_mark.size() + tag_digits;

size_t name_limit(const fs::path& folder) {
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<size_t>(limit) : 255;
}

// Hidden and unique, in the output's folder so the final rename never crosses file systems;
// it ends as the format's files do, since ffmpeg picks the container from that. The stem is cut
// (at a character's start) so that every working file fits the folder's name limit.
fs::path working_name(const fs::path& output, Format format) {
    std::random_device random;
    const auto tag = std::to_string(std::uniform_int_distribution<uint32_t>()(random));
    std::string stem = output.stem().string();
    const size_t limit = name_limit(output.parent_path());
    const size_t room = limit > longest_ending + working_extra ? limit - longest_ending - working_extra : 0;
    if (stem.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    return output.parent_path() / ("." + stem + std::string(working_mark) + tag + "." + std::string(extension(format)));
}

bool one_of(std::string_view ending, std::span<const std::string_view> endings) {
    return std::find(endings.begin(), endings.end(), ending) != endings.end();
}

// ".{stem}{mark}{digits}" and then one of `endings`: the name's group, else empty.
std::string group_of(std::string_view name, std::span<const std::string_view> endings) {
    if (!name.starts_with('.')) return {};
    size_t mark = name.rfind(working_mark);
    if (mark == std::string_view::npos) return {};
    size_t end = mark + working_mark.size();
    size_t digits = end;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == end || digits - end > tag_digits || !one_of(name.substr(digits), endings)) return {};
    return std::string(name.substr(0, digits));
}

// The file a temporary of write_atomic (".{file}.{pid}.{n}.{hex}.tmp") is written for, else empty.
std::string_view written_through(std::string_view name) {
    if (!base::files::temporary_writer(name)) return {};
    size_t cut = name.size();
    for (int field = 0; field < 4; ++field) cut = name.rfind('.', cut - 1);
    return name.substr(1, cut - 1);
}

// The group of an export's working file, caption temporaries included, else empty: the files of
// one export go together, and only once its video is held by nobody.
std::string working_group(std::string_view name) {
    std::string group = group_of(name, video_endings);
    if (group.empty()) group = group_of(name, caption_endings);
    if (group.empty()) group = group_of(written_through(name), caption_endings);
    return group;
}

}  // namespace

Result<void> export_video(const fs::path& take, const fs::path& output, const Settings& settings, Progress& progress,
                          const std::atomic<bool>& cancel) {
    auto project = quillora_core::project::Project::load(take / "project.json");
    if (!project) return std::unexpected(context("Reading the project", failed(project.error())));
    return export_project(take, *project, output, settings, progress, cancel);
}

Result<void> export_project(const fs::path& take, const quillora_core::project::Project& project,
                            const fs::path& output, const Settings& settings, Progress& progress,
                            const std::atomic<bool>& cancel) {
    std::error_code ec;
    // ffmpeg resolves relative paths against its own working folder, which need not be ours.
    const fs::path folder = fs::absolute(take, ec);
    if (ec) return std::unexpected(failed(ec.message()));
    const fs::path target = fs::absolute(output, ec);
    if (ec) return std::unexpected(failed(ec.message()));

    remove_abandoned_exports(target.parent_path());
    const fs::path working = working_name(target, settings.format);
    auto held = base::working_files::hold(working);
    if (!held) return std::unexpected(failed(held.error().text));
    // The caption files are written under the hidden name too, so a failure never touches the
    // captions of an earlier video at the target (a GIF's target shares them with its MP4).
    const auto written = caption_files(working);
    const auto finals = caption_files(target);
    auto result = run(folder, project, working, settings, progress, cancel);
    // Without libass the person is told the caption files were written: they are kept.
    if (result || is_missing_libass(result.error())) {
        // A successful MP4 owns the caption paths: files of an earlier video that this export
        // did not write would be announced as its own. A GIF leaves its MP4's alone.
        const bool owns = result && settings.format == Format::Mp4;
        for (size_t i = 0; i < written.size() && result; ++i) {
            if (fs::exists(written[i], ec)) fs::rename(written[i], finals[i], ec);
            else if (owns) {
                fs::remove(finals[i], ec);
                // A caption name too long for the folder can't hold an earlier video's file.
                if (ec == std::errc::filename_too_long) ec.clear();
            }
            if (ec)
                result = std::unexpected(failed("Saving the captions " + paths::text_of(finals[i]) + ": " +
                                                base::files::os_error(ec.value())));
        }
        if (!result && is_missing_libass(result.error()))
            for (size_t i = 0; i < written.size(); ++i)
                if (fs::exists(written[i], ec)) fs::rename(written[i], finals[i], ec);
    }
    if (result) {
        auto moved = base::working_files::move_into_place(*held, working, target);
        if (moved) return {};
        result = std::unexpected(context("Saving the video " + paths::text_of(target), failed(moved.error().text)));
    }
    // Only the file this export made: a link put in its place stays.
    if (base::file_lock::still_at(*held, working)) fs::remove(working, ec);
    for (const auto& file : written) fs::remove(file, ec);
    return result;
}

void remove_abandoned_exports(const fs::path& folder) {
    base::working_files::remove_abandoned(
        folder, [](std::string_view name) { return !working_group(name).empty(); }, working_group);
}

}  // namespace quillora_export
