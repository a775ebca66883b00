#include "app/shell/recovered_sound.h"

#include <system_error>

#include "app/shell/take_hold.h"
#include "base/files.h"
#include "base/movie_length.h"
#include "capture/ffmpeg/gathering.h"
#include "export/sound/mix_in.h"

namespace quillora::takes {
namespace fs = std::filesystem;

namespace {

// A reason is a sentence or two of ffmpeg's; more than this is no note of ours.
constexpr size_t note_limit = 64 << 10;

void remove_quietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}

}  // namespace

base::Result<void> take_in_sound(const fs::path& program, const fs::path& dir) {
    const fs::path screen = dir / "screen.mov", sound = dir / "sound.mov", untaken = dir / sound_untaken_name;
    // Its tracks are joined as a save joins them, or else mixed in from the start. The
    // recording's rate is not kept with it: the length is read from the movie.
    const auto length = base::movie_length::cut_short(program, screen);
    if (length && quillora_capture::ffmpeg::gathering::gather(program, screen, sound, *length, std::nullopt)) {
        remove_quietly(sound);
        remove_quietly(untaken);
        return {};
    }
    auto mixed = quillora_export::sound::mix_in(screen, sound, 0);
    if (mixed) {
        remove_quietly(untaken);
        return {};
    }
    const std::string reason = quillora_export::text(mixed.error());
    // Unwritten, the take opens without its sound and says nothing: the sound still lies beside it.
    (void)base::files::write_atomic(untaken, reason);
    return base::fail(reason);
}

void retry_sound(const fs::path& dir, const FindFfmpeg& ffmpeg) {
    const fs::path untaken = dir / sound_untaken_name;
    if (!base::files::is_file(untaken) || !base::files::is_file(dir / "project.json")) return;
    if (take_held(dir)) return;
    auto held = hold_take(dir);
    if (!held) return;
    if (!base::files::is_file(dir / "sound.mov")) {
        remove_quietly(untaken);  // someone took it away: there is nothing left to take in
    } else if (auto program = ffmpeg()) {
        // The loudness measured without the sound is no measure of the take.
        if (take_in_sound(*program, dir)) remove_quietly(dir / "loudness.json");
    }
    release_take(dir, std::move(*held));
}

std::optional<std::string> claim_sound_note(const fs::path& dir) {
    const fs::path untaken = dir / sound_untaken_name;
    auto reason = base::files::read(untaken, note_limit, base::files::Links::Refuse);
    if (!reason) return std::nullopt;
    // Whoever removes the note tells it; another window that read it too finds it gone.
    std::error_code ec;
    if (!fs::remove(untaken, ec)) return std::nullopt;
    return sound_untaken_note(*reason);
}

std::vector<std::pair<fs::path, std::string>> claim_sound_notes(const fs::path& library) {
    std::vector<std::pair<fs::path, std::string>> out;
    std::error_code ec;
    for (fs::directory_iterator it(library, ec), end; !ec && it != end; it.increment(ec)) {
        // A take still being recovered (opened meanwhile, say) is told by its recovery once whole.
        if (!base::files::is_file(it->path() / "project.json") || take_held(it->path())) continue;
        if (auto note = claim_sound_note(it->path())) out.emplace_back(it->path(), std::move(*note));
    }
    return out;
}

std::string sound_untaken_note(std::string_view reason) {
    std::string cause(reason);
    while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
    if (!cause.empty() && cause.back() != '.') cause += '.';
    return "The recording was recovered without its sound: " + cause +
           " The sound stays beside it in the take's folder as \"sound.mov\".";
}

}  // namespace quillora::takes
