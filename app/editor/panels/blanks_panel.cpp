/*
 * Draws the pause-cutting panel from the project and the loudness measurement. `use_pauses`
 * receives both, along with a function that measures a folder, and the handle it returns takes the
 * checkbox, slider and retry actions. The measurement decides the message line, while the
 * project's `blanks` decides whether the sliders and the summary appear, so the two parts vary
 * independently.
 */
#include "app/editor/panels/blanks_panel.h"

#include <algorithm>
#include <cstdio>

#include "app/editor/exporting/ffmpeg_help.h"
#include "app/editor/model/pause_edits.h"
#include "app/editor/panels/clock_text.h"
#include "app/editor/panels/panel_numbers.h"
#include "app/editor/panels/slider.h"
#include "app/measure/measure.h"

namespace quillora::editor::panels {

using namespace ui;
using namespace measure_state;

std::string blanks_summary(const Project& project) {
    // Kept pauses stay in `cuts` with `keep` set, so the size of the list would count too many:
    // three pauses with one kept give "2 cuts".
    const auto cut = std::ranges::count_if(project.cuts, [](const auto& c) { return !c.keep; });
    return (cut == 1 ? std::string("1 cut") : std::to_string(cut) + " cuts") + " \u00B7 " +
           minutes_clock(project.duration) + " \u2192 " + minutes_clock(project.timeline().duration()) +
           ". The hatched stretches on the timeline are cut; click one to keep it.";
}

Node BlanksPanel(const BlanksPanelProps& props) {
    const Doc doc = props.doc;
    const auto measure = props.measure;
    const auto pauses = pauses::use_pauses(props.folder, doc, measure, [](const std::filesystem::path& folder) {
        return quillora::measure::measure(folder);
    });
    const Project& project = doc.project.read();
    const Measure& m = measure.read();
    // A failed measurement or a missing ffmpeg isn't busy, so the checkbox stays usable beside the
    // error.
    const bool busy = std::holds_alternative<Measuring>(m) || std::holds_alternative<NoSound>(m);

    // Left as an empty node when none of the four states below holds.
    Node state;
    if (std::holds_alternative<Measuring>(m)) {
        state = p(cls("hint"), "Listening to the recording\u2026");
    } else if (std::holds_alternative<NoSound>(m)) {
        state = p(cls("hint"), "This recording has no sound, so there are no pauses to find.");
    } else if (const auto* failed = std::get_if<Failed>(&m)) {
        state = p(cls("error"), failed->message);
    } else if (const auto* missing = std::get_if<FfmpegMissing>(&m)) {
        state = div(p(cls("error"), missing->message), component(ffmpeg_help::FfmpegHelp),
                    button(on_click([pauses] { pauses.try_again(); }), "Try again"));
    }

    Node settings;
    // `blanks` is both the switch and the settings: without a value there is no threshold or
    // minimum length to show.
    if (const auto& b = project.blanks)
        settings = div(component(Slider, {doc, "Silence below", b->threshold_db, -60, -25, 1,
                                          fixed(b->threshold_db, 0) + " dB", pauses.threshold}),
                       component(Slider, {doc, "Pauses longer than", b->min_pause_secs, 0.3, 3, 0.1,
                                          fixed(b->min_pause_secs, 1) + " s", pauses.min_pause}),
                       p(cls("hint"), blanks_summary(project)));

    return div(cls("blanks"), h2("Blanks"),
               label(cls("check"),
                     input(type("checkbox"), checked(project.blanks.has_value()), disabled(busy),
                           on_change([pauses](Event& e) { pauses.cut(e.checked); })),
                     "Cut the pauses"),
               std::move(state), std::move(settings));
}

}  // namespace quillora::editor::panels
