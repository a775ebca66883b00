/*
 * Edits the document's music pieces and its ducking and noise reduction levels, sliders through
 * doc.live and whole edits through doc.change. A new song takes two steps: the chosen file is
 * copied into the take folder, at once or in the background, and song_changed then points the
 * piece at the copy or shows the error. When the take closes, a task posted to the window clears
 * out the unused copies.
 */
#include "app/editor/model/music_edits.h"

#include <algorithm>

#include "app/editor/model/adopt_file.h"
#include "app/shell/song_copies.h"
#include "base/text.h"
#include "desktop_kit/foundation/utf8.h"
#include "ui/runtime.h"
#include "ui/task.h"

namespace quillora::editor::music {

namespace core_music = quillora_core::music;

namespace {

bool has_piece(const Doc& doc, size_t i) { return i < doc.project.peek().music.size(); }

}  // namespace

// A piece at 750 s gets 750, one at 20 s gets 600.
double from_max(const core_music::Music& piece) { return std::max(piece.from, 600.0); }

std::string shown_name(const std::filesystem::path& file) { return lossy_utf8(file.stem().string()); }

std::optional<std::filesystem::path> first_song(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        const std::string ext = file.extension().string();
        // The extension keeps its dot: "a.MP3" gives ".MP3" and is compared as "mp3", while "a"
        // and "a." give nothing and a lone dot, both too short to be one.
        if (ext.size() < 2 || !desktop_kit::utf8::valid(ext)) continue;
        const std::string lowered = base::text::lower(std::string_view(ext).substr(1));
        if (std::find(song_extensions.begin(), song_extensions.end(), lowered) != song_extensions.end()) return file;
    }
    return std::nullopt;
}

std::string not_a_song(const std::filesystem::path& file) {
    return "Can't use that song: " + lossy_utf8(file.filename().string()) + " isn't an MP3, M4A, WAV, AAC or FLAC file.";
}

void starts_at(const Doc& doc, size_t i, double start, double shown_end) {
    if (!has_piece(doc, i)) return;
    doc.live([&](Project& p) { core_music::set_bounds(p.music, i, start, shown_end, p.duration); });
}

void stops_at(const Doc& doc, size_t i, double shown_start, double end) {
    if (!has_piece(doc, i)) return;
    doc.live([&](Project& p) { core_music::set_bounds(p.music, i, shown_start, end, p.duration); });
}

void from(const Doc& doc, size_t i, double value) {
    if (!has_piece(doc, i)) return;
    doc.live([&](Project& p) { p.music[i].from = value; });
}

void volume(const Doc& doc, size_t i, double value) {
    if (!has_piece(doc, i)) return;
    doc.live([&](Project& p) { p.music[i].volume = static_cast<float>(value); });
}

void fade(const Doc& doc, size_t i, double value) {
    if (!has_piece(doc, i)) return;
    doc.live([&](Project& p) { p.music[i].fade = value; });
}

void duck_level(const Doc& doc, double value) {
    // Storing a level fills the optional, so this also switches ducking on when it was off, and a
    // level of 0 is still on.
    doc.live([&](Project& p) { p.duck = static_cast<float>(value); });
}

void denoise_level(const Doc& doc, double value) {
    doc.live([&](Project& p) { p.denoise = static_cast<float>(value); });
}

void set_ducking(const Doc& doc, bool on) {
    // Switching off forgets the level: ducking set to 0.6, then off and on again, comes back at
    // 0.3.
    doc.change([&](Project& p) { p.duck = on ? std::optional<float>(duck_on) : std::nullopt; });
}

void set_denoise(const Doc& doc, bool on) {
    doc.change([&](Project& p) { p.denoise = on ? std::optional<float>(denoise_on) : std::nullopt; });
}

void song_changed(const Doc& doc, size_t i, const std::filesystem::path& chosen,
                  const base::Result<std::string>& adopted) {
    // Comes before the index check, so a failed copy is reported even when the piece has gone
    // meanwhile.
    if (!adopted) {
        doc.error.set("Can't use that song: " + adopted.error().text);
        return;
    }
    // Checked here, not when the song was chosen, because the list can shrink while a background
    // copy runs.
    if (!has_piece(doc, i)) return;
    doc.change([&](Project& p) {
        auto& piece = p.music[i];
        // The file is the copy's name from adopt_file, but the shown name comes from the file the
        // person chose. The old offset was a place in the old song, so it goes back to 0.
        piece.file = *adopted;
        piece.name = shown_name(chosen);
        piece.from = 0;
    });
}

void change_song(const Doc& doc, const std::filesystem::path& folder, size_t i, const std::vector<std::string>& files) {
    if (files.empty()) return;
    // The copy is made within this call, so the caller waits for it.
    song_changed(doc, i, files.front(), adopt_file(folder, files.front(), "music"));
}

void change_song_in_background(const Doc& doc, const std::filesystem::path& folder, size_t i,
                               const std::vector<std::string>& files, const ui::Signal<bool>& busy) {
    if (files.empty()) return;
    // Copied out of the caller's list, which may be gone by the time the callback runs.
    const std::filesystem::path chosen = files.front();
    adopt_file_in_background(folder, chosen, "music", busy,
                             [doc, i, chosen](base::Result<std::string> adopted) { song_changed(doc, i, chosen, adopted); });
}

void delete_piece(const Doc& doc, const ui::Signal<std::optional<size_t>>& selected, size_t i) {
    // As the index would name the following piece after the erase, the selection goes first, and
    // it goes even when the index is stale.
    selected.set(std::nullopt);
    if (!has_piece(doc, i)) return;
    doc.change([&](Project& p) { p.music.erase(p.music.begin() + static_cast<std::ptrdiff_t>(i)); });
}

void remove_unused_copies(const std::filesystem::path& folder, const Project& open) {
    // Called as the screen goes: a task started now would belong to it. Posted, it is the window's.
    ui::poster().post([folder, open] {
        ui::spawn([folder, open]() -> ui::Task {
            auto job = [folder, open] {
                // The folder and document are copied into the post, the task and the job in turn,
                // so this address is that of the job's own copy and doesn't depend on the closing
                // screen.
                takes::song_copies::remove_unused(folder, &open);
                return true;
            };
            (void)co_await ui::blocking(job);
        });
    });
}

void try_again(const ui::Signal<Measure>& measure) {
    const Measure& m = measure.peek();
    // Nothing is started here: the state only goes back to not measured. A measurement under way
    // or finished is left alone.
    if (std::holds_alternative<measure_state::Failed>(m) || std::holds_alternative<measure_state::FfmpegMissing>(m))
        measure.set(measure_state::NotMeasured{});
}

}  // namespace quillora::editor::music
