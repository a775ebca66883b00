/*
 * Turns a video file into a take: ffmpeg's description of the file gives length and size, a free
 * folder name is derived from the file's name, and the video is copied in and given a project.
 * Everything that can fail without a folder, finding ffmpeg and probing the file, comes before the
 * folder is made. From then on a failed step removes the folder again, and the take is held until
 * its project is saved, so others don't see a half-made import as a leftover. The ffmpeg lookup
 * and the copy are passed in as steps and can be replaced.
 */
#include "app/shell/takes_import.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>
#include <vector>

#include "app/shell/name_chars.h"
#include "app/shell/take_hold.h"
#include "app/shell/takes.h"
#include "base/ffmpeg_text.h"
#include "base/process.h"
#include "base/text.h"
#include "core/events.h"
#include "core/project.h"
#include "export/ffmpeg/ffmpeg.h"

namespace quillora::takes {
namespace fs = std::filesystem;

namespace {

// Must match the start of check_name's message for a taken name. If only one of the two changes,
// import stops at the first taken name instead of trying the next number.
constexpr std::string_view taken_prefix = "there is already a take named ";

// The whole text must be digits that fit: "1080" passes, while "1080p", "-5" and "4294967296" give
// none.
std::optional<uint32_t> unsigned32(std::string_view s) {
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<std::pair<uint32_t, uint32_t>> probe_size(std::string_view text) {
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.find("Stream #") == std::string_view::npos || line.find("Video:") == std::string_view::npos) continue;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Cuts the line at commas and spaces and takes the first piece that is number, x, number.
        // In "h264 (avc1 / 0x31637661), yuv420p, 1920x1080" the piece "0x31637661)" fails on its
        // bracket and "1920x1080" gives the size. The empty piece between a comma and a space has
        // no x and is passed over.
        for (size_t start = 0; start <= line.size();) {
            size_t stop = line.find_first_of(", ", start);
            if (stop == std::string_view::npos) stop = line.size();
            std::string_view piece = line.substr(start, stop - start);
            start = stop + 1;
            size_t x = piece.find('x');
            if (x == std::string_view::npos) continue;
            auto w = unsigned32(piece.substr(0, x));
            auto h = unsigned32(piece.substr(x + 1));
            if (w && h) return std::pair{*w, *h};
        }
        return std::nullopt;  // only the first video stream line counts
    }
    return std::nullopt;
}

// Looks for quarter turns only, as a half turn leaves width and height as they are. The run of
// spaces before the colon is part of the match and must stay as ffmpeg prints it.
bool rotated(std::string_view text) {
    for (std::string_view s : {"rotation of -90", "rotation of 90", "rotate          : 90", "rotate          : 270"})
        if (text.find(s) != std::string_view::npos) return true;
    return false;
}

// Without the surrounding white space and the leading dots, again and again: ". .clip" would
// otherwise leave ".clip", a name no take may have.
std::string_view bare(std::string_view s) {
    for (;;) {
        std::string_view before = s;
        s = base::text::trim(s);
        while (!s.empty() && s.front() == '.') s.remove_prefix(1);
        if (s == before) return s;
    }
}

// A failure to remove is ignored, so the caller reports the error that led here.
void remove_folder(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace

std::optional<Probe> parse_probe(std::string_view text) {
    auto duration = base::ffmpeg_text::duration(text);
    auto size = probe_size(text);
    if (!duration || !size) return std::nullopt;
    Probe p{*duration, size->first, size->second};
    // The project needs the size as the video is shown: 1920x1080 with a rotation of -90 becomes
    // 1080 wide and 1920 high.
    if (rotated(text)) std::swap(p.width, p.height);
    // A length that is not finite could never be saved in the project.
    if (!(p.duration > 0) || !std::isfinite(p.duration) || p.width == 0 || p.height == 0) return std::nullopt;
    return p;
}

// Makes a name check_name accepts unless it is taken: "a:b.mov" becomes "a-b". Only the last
// extension goes, so "clip.final.mov" gives "clip.final".
std::string base_name(const fs::path& file) {
    const std::string stem = file.stem().string();
    std::string cleaned;
    cleaned.reserve(stem.size());
    for (size_t at = 0; at < stem.size();) {
        char32_t c = base::text::next(stem, at);
        // Control characters are refused by the name rules too; left in, no candidate would pass.
        const bool refused = name_chars::is_forbidden(c) || name_chars::is_control(c);
        name_chars::append_utf8(cleaned, refused ? U'-' : c);
    }
    std::string_view rest = bare(cleaned);
    std::string out;
    size_t count = 0;
    // Stops at 90 characters, not bytes, which leaves 10 of check_name's 100 for the number import
    // may add, such as " 2".
    for (size_t at = 0; at < rest.size() && count < 90; ++count) name_chars::append_utf8(out, base::text::next(rest, at));
    // A name made of dots and white space alone has nothing left by now.
    if (bare(out).empty()) return "Imported";
    return out;
}

ImportSteps default_import_steps() {
    return {
        .ffmpeg = []() -> base::Result<fs::path> {
            auto found = quillora_export::ensure_ffmpeg(nullptr, nullptr);
            if (!found) return std::unexpected(quillora_export::to_base(found.error()));
            return *found;
        },
        .copy = [](const fs::path& from, const fs::path& to) -> base::Result<void> {
            std::error_code ec;
            // Without options copy_file refuses a target that exists, so it never overwrites a
            // recording.
            fs::copy_file(from, to, ec);
            if (ec) return base::fail(ec.message());
            return {};
        },
    };
}

base::Result<fs::path> import(const fs::path& file) { return import(file, library(), default_import_steps()); }

// Keeps two failures apart: an ffmpeg that couldn't run or finish passes on its own error, while
// one that ran but described no usable video gives `not_a_video`.
base::Result<Probe> probe_video(const fs::path& ffmpeg, const fs::path& file) {
    auto probed = parse_probe(TRY(probe_text(ffmpeg, file)));
    if (!probed) return base::fail(std::string(not_a_video));
    return *probed;
}

base::Result<std::string> probe_text(const fs::path& ffmpeg, const fs::path& file, std::chrono::milliseconds limit) {
    std::error_code ec;
    const fs::path source = fs::absolute(file, ec);
    if (ec) return base::fail("Running ffmpeg: " + ec.message());
    base::process::Command probe;
    // "file:" keeps a name such as "a:b.mov" from being read as one of ffmpeg's protocols.
    probe.argv = {ffmpeg.string(), "-hide_banner", "-i", "file:" + source.string()};
    probe.output = base::process::Out::Collect;
    // ffmpeg prints its description of the input to the error stream, so that is the text
    // returned.
    probe.error = base::process::Out::Collect;
    probe.timeout = limit;
    auto finished = base::process::run(probe);
    if (!finished) return base::fail("Running ffmpeg: " + finished.error().text);
    // Without a file to write ffmpeg ends with an error code by design; only its own end counts.
    if (finished->timed_out || finished->signal != 0)
        return base::fail("Running ffmpeg: it " + base::process::describe(*finished) + ".");
    return std::move(finished->error);
}

base::Result<fs::path> import(const fs::path& file, const fs::path& library, const ImportSteps& steps) {
    const fs::path ffmpeg = TRY(steps.ffmpeg());

    std::error_code ec;
    const fs::path source = fs::absolute(file, ec);
    if (ec) return base::fail("Running ffmpeg: " + ec.message());
    const auto probed = TRY(probe_video(ffmpeg, source));

    const std::string stem = base_name(file);
    fs::path dir;
    // Tries "clip", "clip 2", "clip 3" and so on. Only a taken name leads to the next number; any
    // other refusal would come back for every number, so it ends the import.
    for (unsigned n = 1;; ++n) {
        auto name = check_name(n == 1 ? stem : stem + " " + std::to_string(n), library);
        if (!name) {
            if (name.error().text.starts_with(taken_prefix)) continue;
            return base::fail("Making the take's folder: " + name.error().text);
        }
        auto made = new_named_dir(library, *name);
        if (made) {
            dir = fs::absolute(*made, ec);
            if (ec) dir = *made;
            break;
        }
        // Another process took the name in between (or a dangling link holds it): the next
        // candidate will do.
        if (fs::symlink_status(library / *name, ec).type() != fs::file_type::not_found && !ec) continue;
        return base::fail("Making the take's folder: " + made.error().text);
    }

    // Until its project is saved, the take is being written: nobody may take it for a killed
    // recording and make a project of half a copy.
    auto held = hold_take(dir);
    if (!held) {
        remove_folder(dir);
        return base::fail("Making the take's folder: " + held.error().text);
    }
    if (auto copied = steps.copy(source, dir / "screen.mov"); !copied) {
        // The folder goes while `held` is still in place, so no other process can take the partial
        // copy for an abandoned recording.
        remove_folder(dir);
        return base::fail("Copying the video: " + copied.error().text);
    }
    // An imported video has no recorded events, so the log is empty.
    auto project = quillora_core::project::Project::create(probed.width, probed.height, {}, probed.duration);
    if (auto saved = project.save(dir / "project.json"); !saved) {
        remove_folder(dir);
        return base::fail("Writing the project: " + saved.error().text);
    }
    // Has to come after the save: released earlier, the folder would be a recording without a
    // project that nobody is writing, which is what recovery looks for.
    release_take(dir, std::move(*held));
    return dir;
}

}  // namespace quillora::takes
