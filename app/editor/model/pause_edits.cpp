/*
 * Finds a project's pause cuts from the measured envelope and ties the panel's switch, sliders and
 * retry to that. With an envelope at hand, switch and sliders find the cuts at once. Without one
 * the sliders do nothing, and the switch starts a measurement that finds the cuts when it ends,
 * unless one is running or there was no sound.
 */
#include "app/editor/model/pause_edits.h"

#include "ui/hooks.h"

namespace quillora::editor::pauses {

using namespace measure_state;

void redetect(Project& project, const quillora_core::blanks::Loudness& loudness, std::optional<float> threshold_db,
              std::optional<double> min_pause_secs) {
    // A field not passed keeps the project's value, so dragging one slider never resets the other.
    auto settings = project.blanks.value_or(defaults);
    if (threshold_db) settings.threshold_db = *threshold_db;
    if (min_pause_secs) settings.min_pause_secs = *min_pause_secs;
    // The old cuts go in as well, since the person's keep choices are carried over from them.
    project.cuts = quillora_core::blanks::redetect(project.cuts, loudness, settings, project.duration);
    project.blanks = settings;
}

Pauses use_pauses(const std::filesystem::path& folder, const Doc& doc, const ui::Signal<Measure>& measure,
                  const Measurer& measurer) {
    // Whether the measurement under way or last failed was asked for by ticking "Cut the pauses":
    // only then, or with cutting already on, does a retry switch cutting on.
    auto asked = ui::use_signal(false);
    ui::use_effect([=] {
        if (doc.project.peek().blanks && std::holds_alternative<NotMeasured>(measure.peek()))
            start_measuring(folder, doc, measure, measurer, false);
    });
    // Made once, the handlers outlive a single draw, so they peek at the state when called instead
    // of holding what it was when they were made.
    return ui::use_once([&] {
        auto slider = [=](std::optional<float> threshold, std::optional<double> min_pause) {
            const auto* loudness = measured(measure.peek());
            if (!loudness) return;
            // Holds the envelope for the length of the edit, even if the measurement's state is
            // replaced meanwhile.
            auto shared = std::get<Measured>(measure.peek()).loudness;
            doc.live([&](Project& p) { redetect(p, *shared, threshold, min_pause); });
        };
        return Pauses{
            [=](bool on) {
                const Measure& m = measure.peek();
                if (!on) {
                    // Only the settings go; the cuts stay in the project, so switching on again
                    // still finds the keep choices in them.
                    doc.change([](Project& p) { p.blanks.reset(); });
                } else if (auto* done = std::get_if<Measured>(&m); done && done->loudness) {
                    auto shared = done->loudness;
                    doc.change([&](Project& p) { redetect(p, *shared); });
                } else if (std::holds_alternative<NotMeasured>(m) || std::holds_alternative<Failed>(m) ||
                           std::holds_alternative<FfmpegMissing>(m)) {
                    // Set before the start, so that if this measurement fails, a retry still
                    // switches cutting on.
                    asked.set(true);
                    start_measuring(folder, doc, measure, measurer, true);
                }
            },
            [=](double v) { slider(static_cast<float>(v), std::nullopt); },
            [=](double v) { slider(std::nullopt, v); },
            [=] {
                const Measure& m = measure.peek();
                if (!std::holds_alternative<Failed>(m) && !std::holds_alternative<FfmpegMissing>(m)) return;
                // If a measurement started for the music panel failed while cutting was off and
                // never asked for, this passes false and the retry leaves cutting off.
                start_measuring(folder, doc, measure, measurer, asked.peek() || doc.project.peek().blanks.has_value());
            },
        };
    });
}

}  // namespace quillora::editor::pauses
