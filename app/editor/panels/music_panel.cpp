/*
 * Draws the controls of one song piece, together with the ducking setting, which belongs to the
 * project and so covers all its music. Sliders and buttons call into `music` and `items`, and
 * edits to the piece carry its index. The start and stop sliders work in the recording's time,
 * while the line under the heading gives the length left in the video, worked out from
 * `placed_music`. The `copying` signal links the song chooser's look to a copy running in the
 * background.
 */
#include "app/editor/panels/music_panel.h"

#include <cstdio>
#include <string>

#include "app/editor/exporting/ffmpeg_help.h"
#include "app/editor/model/item_edits.h"
#include "app/editor/model/music_edits.h"
#include "app/editor/panels/clock_text.h"
#include "app/editor/panels/panel_numbers.h"
#include "app/editor/panels/slider.h"

namespace quillora::editor::panels {

using namespace ui;
using namespace measure_state;

namespace {

// Tells the user why the sliders and the "plays for" line can disagree: 20 s of the recording
// shown at double speed last 10 s in the video.
constexpr const char* closing_hint =
    "The music starts and stops at these moments of the recording, wherever cuts and the speed put them in the "
    "video, and plays at its own speed in between.";

// What the measurement says while ducking is on: nothing once measured.
Node measure_line(const ui::Signal<Measure>& measure) {
    const Measure& m = measure.read();
    if (std::holds_alternative<Measuring>(m)) return p(cls("hint"), "Listening for your voice\u2026");
    if (std::holds_alternative<NoSound>(m))
        return p(cls("hint"), "This recording has no sound, so there's no voice to make room for.");
    if (const auto* failed = std::get_if<Failed>(&m)) return p(cls("error"), failed->message);
    // Only a missing ffmpeg brings the help and a retry button; a plain failure shows its message
    // alone.
    if (const auto* missing = std::get_if<FfmpegMissing>(&m))
        return div(p(cls("error"), missing->message), component(ffmpeg_help::FfmpegHelp),
                   button(on_click([measure] { music::try_again(measure); }), "Try again"));
    return Node{};
}

}  // namespace

std::string plays_for_text(const Project& project, size_t index) {
    // Matched by the stored `index`, not by position, because a piece that is cut entirely has no
    // entry: if piece 0 is cut, piece 1 may come first in the list. A piece placed from 10 to 22.5
    // reads "plays for 12.5 s of the video".
    for (const auto& placed : project.placed_music())
        if (placed.index == index) return "plays for " + fixed(placed.until - placed.at, 1) + " s of the video";
    return "all of it is cut from the video";
}

Node MusicPanel(const MusicPanelProps& props) {
    // Set up ahead of the early return below, so each draw reaches it, even one with an index that
    // is out of range.
    auto copying = use_signal(false);  // a chosen song on its way into the take folder
    const Doc doc = props.doc;
    const size_t i = props.index;
    const Project& project = doc.project.read();
    // An index past the last piece draws nothing instead of reading beyond the list.
    if (i >= project.music.size()) return Node{};
    const auto& piece = project.music[i];
    // Plain copies, so the handlers below can capture numbers and not a reference into the
    // project.
    const double start = piece.start, end = piece.end, duration = project.duration;
    const auto folder = props.folder;
    const auto selection = props.selection;

    // Each slider that moves one end carries the other as drawn now; the panel is drawn again
    // after every live edit.
    Node sliders = div(
        component(Slider, {doc, "Starts at", start, 0, duration, 0.05, minutes_clock(start),
                           Callback<void(double)>([doc, i, end](double v) { music::starts_at(doc, i, v, end); })}),
        component(Slider, {doc, "Stops at", end, 0, duration, 0.05, minutes_clock(end),
                           Callback<void(double)>([doc, i, start](double v) { music::stops_at(doc, i, start, v); })}),
        component(Slider, {doc, "From the song's", piece.from, 0, music::from_max(piece), 0.5, minutes_clock(piece.from),
                           Callback<void(double)>([doc, i](double v) { music::from(doc, i, v); })}),
        component(Slider, {doc, "Volume", piece.volume, 0, 1, 0.01, percent_text(piece.volume),
                           Callback<void(double)>([doc, i](double v) { music::volume(doc, i, v); })}),
        component(Slider, {doc, "Fade in and out", piece.fade, 0, 5, 0.1, fixed(piece.fade, 1) + " s",
                           Callback<void(double)>([doc, i](double v) { music::fade(doc, i, v); })}));

    // Empty while ducking is off, which hides the measurement's message too. `duck` holds the
    // switch and the level in one: no value is off, 0.3 is on at "30%".
    Node ducking;
    if (project.duck)
        ducking = div(component(Slider, {doc, "Under the voice", *project.duck, 0.05, 0.8, 0.05, percent_text(*project.duck),
                                         Callback<void(double)>([doc](double v) { music::duck_level(doc, v); })}),
                      measure_line(props.measure));

    // The heading counts from 1, while the handlers keep the zero-based index.
    return div(
        cls("music-panel"), h2("Music " + std::to_string(i + 1)),
        p(cls("hint"), "\u266A " + piece.name + " \u00B7 " + plays_for_text(project, i)), std::move(sliders),
        label(cls("check"), title("For all the music in this video"),
              input(type("checkbox"), checked(project.duck.has_value()),
                    on_change([doc](Event& e) { music::set_ducking(doc, e.checked); })),
              "Lower the music while I speak"),
        std::move(ducking),
        div(cls("buttons"), button(on_click([start] { items::go_to_start(start); }), "Go to start"),
            label(cls(copying.read() ? "button busy" : "button"), title("Another song, playing at the same moments"),
                  copying.read() ? "Copying the song\u2026" : "Change song",
                  input(type("file"), title("Choose a song"), hidden(true), disabled(copying.read()), accept("audio/*,.mp3,.m4a,.wav,.aac,.flac"),
                        on_change([doc, folder, i, copying](Event& e) {
                            // The signal goes along with the chosen files. While it reads true the
                            // input is disabled, so a second song can't be picked during a copy.
                            music::change_song_in_background(doc, folder, i, e.files, copying);
                        }))),
            button(cls("danger"), title("\u232B"), on_click([doc, selection, i] { music::delete_piece(doc, selection, i); }),
                   "Delete"),
            button(on_click([selection] { selection.set(std::nullopt); }), "Done")),
        p(cls("hint"), closing_hint));
}

}  // namespace quillora::editor::panels
