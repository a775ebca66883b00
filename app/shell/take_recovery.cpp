#include "app/shell/take_recovery.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <vector>

#include "app/shell/data_dir.h"
#include "app/shell/pictureless.h"
#include "app/shell/preview_cache.h"
#include "app/shell/recovered_sound.h"
#include "app/shell/song_copies.h"
#include "app/shell/take_hold.h"
#include "app/shell/takes.h"
#include "app/shell/takes_import.h"
#include "base/files.h"
#include "base/movie_length.h"
#include "base/sha256.h"
#include "capture/ffmpeg/gathering.h"
#include "capture/pointer_journal.h"
#include "core/events.h"
#include "export/compact/compact.h"
#include "export/ffmpeg/ffmpeg.h"
#include "export/job/export.h"
#include "export/sound/mix_in.h"

namespace quillora::takes {
namespace fs = std::filesystem;
using quillora_core::project::Project;

namespace {

// The failures file holds one fingerprint a line; more than this is no file of ours.
constexpr size_t failures_limit = 1 << 20;

// Every folder directly in the library, links left out: a link could lead anywhere.
std::vector<fs::path> folders_of(const fs::path& library) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) out.push_back(it->path());
    }
    return out;
}

// The pointer log a killed recording wrote as it went, made into `events.json` as its Stop would
// have made it. Answers where the kept range starts, as far as the samples tell; none when the
// folder has a readable log already or no samples to make one from. A log that can't be read
// is made again from the samples while they are there.
base::Result<std::optional<double>> pointer_log(const fs::path& dir) {
    if (quillora_core::events::load(dir / "events.json")) return std::nullopt;
    return quillora_capture::pointer_journal::write_log(dir);
}

// Made while the take is held, so no recorder or other recovery works on the same files.
// `unreadable` tells that ffmpeg ran to its end and found no video in "screen.mov".
base::Result<Project> make_project(const fs::path& dir, const FindFfmpeg& ffmpeg, std::chrono::milliseconds probe_limit,
                                   bool& unreadable) {
    const fs::path project = dir / "project.json";
    if (base::files::is_file(project)) return Project::load(project);
    const fs::path program = TRY(ffmpeg());
    // Looked at before the sound is taken in: a recording without a picture must never take it
    // in, or the sound would go with the recording when the take is set aside.
    auto probed = parse_probe(TRY(probe_text(program, dir / "screen.mov", probe_limit)));
    if (!probed) {
        unreadable = true;
        return base::fail(std::string(not_a_video));
    }
    // The take's length is read from the movie with its sound taken in. A sound that can't be
    // stays apart, and the take tells why.
    if (base::files::is_file(dir / "sound.mov") && take_in_sound(program, dir))
        if (auto again = parse_probe(TRY(probe_text(program, dir / "screen.mov", probe_limit)))) probed = again;
    auto held = TRY(lock_project(dir));
    if (base::files::is_file(project)) return Project::load(project);
    // A killed recording's last fragment may be indexed beyond the frames that reached the disk.
    const double length = base::movie_length::cut_short(program, dir / "screen.mov").value_or(probed->duration);
    const double kept_start = TRY(pointer_log(dir)).value_or(0);
    Project made = recorded_project({dir, length, std::min(kept_start, length), length, probed->width, probed->height});
    TRY_VOID(made.save(project));
    quillora_capture::pointer_journal::remove(dir);
    return made;
}

// A folder holding nothing, or only the lock a recording killed before its first frame left.
void remove_if_empty(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end && names.size() < 3; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) return;
    // The pointer's working file of a recording killed before its first frame goes with it.
    const auto working = [](const std::string& name) {
        return name == ".recording.lock" || name == quillora_capture::pointer_journal::file_name;
    };
    if (!names.empty() && std::ranges::all_of(names, working)) {
        auto held = hold_take(dir);
        if (!held) return;  // its recording is under way
        quillora_capture::pointer_journal::remove(dir);
        release_take(dir, std::move(*held));
    } else if (!names.empty()) {
        return;
    }
    fs::remove(dir, ec);  // only an empty folder goes
}

// "screen.mov" as it stands: a changed recording is a new leftover, tried again.
std::optional<std::string> fingerprint(const fs::path& dir) {
    struct stat st{};
    if (::stat((dir / "screen.mov").c_str(), &st) != 0) return std::nullopt;
    return base::sha256::hex(dir.string() + '\n' + std::to_string(st.st_dev) + ' ' + std::to_string(st.st_ino) + ' ' +
                             std::to_string(st.st_size) + ' ' + std::to_string(st.st_mtim.tv_sec) + '.' +
                             std::to_string(st.st_mtim.tv_nsec));
}

// The failures file is read, changed and written whole under this, so the launch's pass and
// an opened take never drop each other's lines.
std::mutex failures_mutex;

std::set<std::string> read_failures(const fs::path& file) {
    std::set<std::string> out;
    auto text = base::files::read(file, failures_limit);
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.size() == 64 && line.find_first_not_of("0123456789abcdef") == std::string_view::npos)
            out.emplace(line);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return out;
}

void write_failures(const fs::path& file, const std::set<std::string>& keys) {
    std::string text;
    for (const auto& key : keys) text += key + '\n';
    (void)base::files::write_atomic(file, text);  // unwritten, a leftover is only tried again
}

void remember(const fs::path& file, const std::string& key) {
    std::lock_guard lock(failures_mutex);
    auto keys = read_failures(file);
    if (keys.insert(key).second) write_failures(file, keys);
}

void forget(const fs::path& file, const std::set<std::string>& gone) {
    std::lock_guard lock(failures_mutex);
    auto keys = read_failures(file);
    size_t before = keys.size();
    for (const auto& key : gone) keys.erase(key);
    if (keys.size() != before) write_failures(file, keys);
}

}  // namespace

FindFfmpeg system_ffmpeg() { return default_import_steps().ffmpeg; }

FindFfmpeg present_ffmpeg() {
    return []() -> base::Result<fs::path> {
        if (auto found = quillora_export::ffmpeg()) return *found;
        return base::fail("ffmpeg isn't on this computer yet.");
    };
}

fs::path failures_file() { return data_dir() / "recovery-failures"; }

namespace {

// `unreadable` tells that ffmpeg ran to its end and found no video in "screen.mov".
base::Result<std::optional<Project>> recover_take(const fs::path& dir, const FindFfmpeg& ffmpeg,
                                                  const fs::path& failures, std::chrono::milliseconds probe_limit,
                                                  bool& unreadable) {
    const fs::path project = dir / "project.json";
    if (base::files::is_file(project)) return TRY(Project::load(project));
    if (take_held(dir)) return std::nullopt;
    // A look at the lock (a listing of the takes) holds it for an instant: that is no writer.
    auto held = hold_take(dir);
    for (int retry = 0; !held && retry < 3; ++retry) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (take_held(dir)) return std::nullopt;
        held = hold_take(dir);
    }
    if (!held) return std::unexpected(held.error());
    auto made = make_project(dir, ffmpeg, probe_limit, unreadable);
    release_take(dir, std::move(*held));
    if (!made) {
        if (unreadable && !failures.empty())
            if (auto key = fingerprint(dir)) remember(failures, *key);
        return std::unexpected(made.error());
    }
    return std::move(*made);
}

}  // namespace

base::Result<std::optional<Project>> recover(const fs::path& dir, const FindFfmpeg& ffmpeg, const fs::path& failures,
                                             std::chrono::milliseconds probe_limit) {
    bool unreadable = false;
    return recover_take(dir, ffmpeg, failures, probe_limit, unreadable);
}

void tidy(const fs::path& library) {
    // Exports go beside the takes by default.
    quillora_export::remove_abandoned_exports(library);
    for (const auto& dir : folders_of(library)) {
        quillora_export::compact::remove_abandoned(dir);
        quillora_export::sound::remove_abandoned(dir);
        quillora_capture::ffmpeg::gathering::remove_abandoned(dir);
        preview_cache::remove_from_take(dir);
        remove_if_empty(dir);
    }
}

size_t recover_leftovers(const fs::path& library, const FindFfmpeg& ffmpeg, const fs::path& failures,
                         std::chrono::milliseconds probe_limit, const fs::path& set_aside_notes) {
    // Song copies left by songs removed before the last run ended: no Undo brings them back now.
    const auto began = fs::file_time_type::clock::now();
    for (const auto& dir : folders_of(library))
        if (base::files::is_file(dir / "project.json") && !take_held(dir)) song_copies::remove_unused(dir, nullptr, began);
    // Without ffmpeg no leftover can be tried, and none has failed.
    auto program = ffmpeg();
    if (!program) return 0;
    const FindFfmpeg found = [path = *program]() -> base::Result<fs::path> { return path; };
    std::set<std::string> before;
    {
        std::lock_guard lock(failures_mutex);
        before = read_failures(failures);
    }
    std::set<std::string> seen;  // the leftovers as they stand
    size_t made = 0;
    for (const auto& dir : folders_of(library)) {
        if (!base::files::is_file(dir / "screen.mov")) continue;
        if (base::files::is_file(dir / "project.json")) {
            retry_sound(dir, found);
            continue;
        }
        // A header with no picture after it is set aside, not tried again.
        const auto no_picture = [&] {
            return !set_aside_notes.empty() && pictureless::set_aside(dir, set_aside_notes, true);
        };
        const auto key = fingerprint(dir);
        if (key) {
            if (before.contains(*key)) {
                // Found no video in, and unchanged since.
                if (!no_picture()) seen.insert(*key);
                continue;
            }
            seen.insert(*key);
        }
        bool unreadable = false;
        auto recovered = recover_take(dir, found, failures, probe_limit, unreadable);
        if (recovered) {
            made += recovered->has_value();
            continue;
        }
        if (unreadable && no_picture()) {
            if (key) {
                seen.erase(*key);
                forget(failures, {*key});
            }
            continue;
        }
        // Not shown to anyone until the take is opened; an ffmpeg that never answered is tried again.
        std::fprintf(stderr, "Recovering the take %s: %s\n", dir.string().c_str(), recovered.error().text.c_str());
        if (auto after = fingerprint(dir)) seen.insert(*after);
    }
    std::set<std::string> gone;
    for (const auto& key : before)
        if (!seen.contains(key)) gone.insert(key);
    if (!gone.empty()) forget(failures, gone);
    return made;
}

}  // namespace quillora::takes
