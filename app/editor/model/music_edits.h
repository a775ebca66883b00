#pragma once
// The music and noise panels' edits. The music panel carries its piece's index; when a reload
// has since shortened the list, an edit of that piece changes nothing.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "base/result.h"
#include "core/music.h"
#include "ui/signal.h"

namespace quillora::editor::music {

// The ducking level when ducking is switched on, and the noise reduction's strength.
inline constexpr float duck_on = 0.3f;
inline constexpr float denoise_on = 0.5f;

// The upper end of "From the song's": 600 s, or the piece's own offset when larger, so a piece
// set further in can be dragged back without jumping.
double from_max(const quillora_core::music::Music& piece);

// Slider inputs (live).
void starts_at(const Doc& doc, size_t i, double start, double shown_end);
void stops_at(const Doc& doc, size_t i, double shown_start, double end);
void from(const Doc& doc, size_t i, double value);
void volume(const Doc& doc, size_t i, double value);
void fade(const Doc& doc, size_t i, double value);
void duck_level(const Doc& doc, double value);
void denoise_level(const Doc& doc, double value);

// Whole edits.
void set_ducking(const Doc& doc, bool on);
void set_denoise(const Doc& doc, bool on);
// The first chosen file copied in as "music-…" and played at the piece's moments from its own
// start: its file, its name (the chosen file's stem) and `from` 0; start, end, volume and fade
// stay. A failed copy goes to the message line as "Can't use that song: {}".
void change_song(const Doc& doc, const std::filesystem::path& folder, size_t i, const std::vector<std::string>& files);
// The same with the copy on the blocking pool while `busy` is set (the panel's way).
void change_song_in_background(const Doc& doc, const std::filesystem::path& folder, size_t i,
                               const std::vector<std::string>& files, const ui::Signal<bool>& busy);
// The edit once the chosen file is copied in, or the message when the copy failed.
void song_changed(const Doc& doc, size_t i, const std::filesystem::path& chosen,
                  const base::Result<std::string>& adopted);
void delete_piece(const Doc& doc, const ui::Signal<std::optional<size_t>>& selected, size_t i);
// When the take is closed: the song copies that neither `open` (the document as it was left) nor
// the saved one uses go, on the blocking pool; Undo can't bring them back any more.
void remove_unused_copies(const std::filesystem::path& folder, const Project& open);
// "Try again" after a failed measurement: measured again while ducking or noise reduction is on.
void try_again(const ui::Signal<Measure>& measure);

// What the song picker offers and takes: these extensions, lower case.
inline const std::vector<std::string> song_extensions{"mp3", "m4a", "wav", "aac", "flac"};
// The first of the picked files whose extension, lower-cased, is a song's; none when no file is.
// The picker hands over whatever was dropped or chosen, text files too.
std::optional<std::filesystem::path> first_song(const std::vector<std::filesystem::path>& files);
// The message line when none of the picked files is a song, naming the first.
std::string not_a_song(const std::filesystem::path& file);

// A chosen file's shown name: its stem with bytes that are not UTF-8 replaced.
std::string shown_name(const std::filesystem::path& file);

}  // namespace quillora::editor::music
