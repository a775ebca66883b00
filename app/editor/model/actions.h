#pragma once
// The six edits at the playhead. The transport buttons, the song picker and the keys call the
// same callbacks; each is one live edit and a settle (one undo step when something changed), moves
// the selections so the matching panel shows, and puts a sentence on the message line when the
// edit can't be made.
#include <filesystem>
#include <memory>
#include <string>

#include "app/editor/model/doc.h"
#include "app/editor/model/pointer_log.h"
#include "app/editor/model/selection.h"
#include "ui/callback.h"
#include "ui/signal.h"

namespace quillora::editor {

namespace actions {

// The refusals, as the message line shows them.
inline constexpr const char* no_room_for_zoom = "There's no room for a zoom here: move the playhead to a gap.";
inline constexpr const char* too_close_to_split = "Too close to the start, the end or another split to split here.";
inline constexpr const char* no_room_for_music = "There's no room for music here: move the playhead.";
inline constexpr const char* no_song_yet = "Choose a song with + Music first.";
std::string too_many_areas();

struct Actions {
    ui::Callback<void()> zoom;
    ui::Callback<void()> split;
    ui::Callback<void(bool)> trim;  // true: everything before the playhead
    ui::Callback<void(std::filesystem::path)> add_song;
    ui::Callback<void()> toggle_music;
    ui::Callback<void()> hide;
    ui::Signal<bool> copying;  // a chosen song is being copied into the take folder
    bool operator==(const Actions&) const = default;
};

// Whether a new song piece from `t` would find room ("+ Music" asks before a file is chosen).
bool room_for_song(const Project& project, double t);

// The music refusal gives way once the playhead moves or music is placed.
void clear_no_room(const Doc& doc);

// The six callbacks over the screen's state; each reads the playhead and the project afresh.
Actions make(const std::filesystem::path& folder, const Selection& selection, const ui::Signal<double>& playhead,
             LogSignal log, const Doc& doc);

}  // namespace actions

// Hook of the editor screen: the actions, made at its first render.
actions::Actions use_actions(const std::filesystem::path& folder, const Selection& selection,
                             const ui::Signal<double>& playhead,
                             const LogSignal& log, const Doc& doc);

}  // namespace quillora::editor
