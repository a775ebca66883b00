#pragma once
// Feeding the preview player: the script once, the track whenever its text changes, the take's
// picture and songs served over loopback, the music plan with its ducking, and the measurement
// that ducking and noise reduction need.
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "app/editor/model/pointer_log.h"
#include "ui/signal.h"

namespace quillora::editor {

// The player script, window.tw.
extern const char* const player_script;

// Above this many bytes, a track handed over in a script would hold the UI thread for more than
// a frame (the webview copies and converts every script there): the page fetches it instead.
inline constexpr size_t inline_track_limit = 256 * 1024;

// A track's text without its frames, which come last: the page lays the stage out by it while
// the frames are fetched. "null" for a text that isn't a track.
std::string track_head(const std::string& track);

// Hook: evaluates the player script at the first render, then, whenever the track's text
// changes (from the first one built), hands it to the page numbered: "window.tw &&
// window.tw.setTrack({}, n)", or above the limit "window.tw && window.tw.fetchTrack(n, head)",
// which the page fetches from the "track" route as "/track/n" (only the latest number is
// answered).
void use_preview_track(const Doc& doc, const LogSignal& log);

// The background picture as served: its file name and loopback URL.
using ServedPicture = std::optional<std::pair<std::string, std::string>>;

// Hook: routes the page's "media" requests to the media server's in-app answers, serves the
// background picture and the songs, starts measuring when ducking or noise reduction needs it,
// and sends the music plan. Answers the served picture.
ui::Signal<ServedPicture> use_served_media(const std::filesystem::path& folder, const Doc& doc,
                                           const ui::Signal<Measure>& measure, const ui::Signal<bool>& in_app,
                                           const Measurer& measurer);

// The script that sends the music plan: the placed pieces whose song is served, members in
// sorted key order, "url" in in-app form while `in_app` is set; the duck plan only while measured.
std::string music_script(const Project& project, const std::map<std::string, std::string>& songs,
                         const Measure& measure, bool in_app);

// A name from `project.json` that names a file inside the take folder: not empty, no "/" or
// NUL, neither "." nor "..". Other programs write that file.
bool plain_name(std::string_view name);

}  // namespace quillora::editor
