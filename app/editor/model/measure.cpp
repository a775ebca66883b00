/*
 * Carries the loudness measurement from state to state. It starts from the take's saved file;
 * start_measuring then runs the measurer on the blocking pool, maps its outcome to a state and
 * publishes it. When cuts are wanted, the same task goes on to find the pauses in the document.
 */
#include "app/editor/model/measure.h"

#include "app/editor/model/pause_edits.h"
#include "ui/task.h"

#include <chrono>

namespace quillora::editor {

using quillora_core::blanks::Loudness;
using namespace std::chrono_literals;

namespace {

constexpr auto gesture_poll = 100ms;

}  // namespace

Measure initial_measure(const std::filesystem::path& folder) {
    auto loudness = quillora_core::blanks::load_loudness(folder / "loudness.json");
    if (!loudness) return measure_state::NotMeasured{};
    return measure_state::Measured{std::make_shared<const Loudness>(std::move(*loudness))};
}

const Loudness* measured(const Measure& measure) {
    auto* m = std::get_if<measure_state::Measured>(&measure);
    // A Measured state can hold a null pointer and then counts as not measured. The pointer
    // returned is borrowed: it lasts only while some shared pointer holds the envelope.
    return m && m->loudness ? m->loudness.get() : nullptr;
}

Measure measure_from(quillora_export::Result<std::optional<Loudness>> outcome) {
    if (!outcome) {
        if (quillora_export::is_ffmpeg_missing(outcome.error()))
            return measure_state::FfmpegMissing{quillora_export::text(outcome.error())};
        return measure_state::Failed{quillora_export::text(outcome.error())};
    }
    // Success has two layers: the run went well, yet the optional inside is empty when the
    // recording has no sound.
    if (!*outcome) return measure_state::NoSound{};
    return measure_state::Measured{std::make_shared<const Loudness>(std::move(**outcome))};
}

void start_measuring(const std::filesystem::path& folder, const Doc& doc, const ui::Signal<Measure>& measure,
                     const Measurer& measurer, bool apply) {
    measure.set(measure_state::Measuring{});
    // The parameters are references and the task may outlast this call, so [=] copies what they
    // refer to.
    ui::spawn([=]() -> ui::Task {
        auto job = [measurer, folder] { return measurer(folder); };
        auto done = co_await ui::blocking(job);
        // This is a failure of the job itself; the measurer's own error arrives inside *done and
        // goes through measure_from.
        if (!done) {
            measure.set(measure_state::Failed{done.error().text});
            co_return;
        }
        Measure next = measure_from(std::move(*done));
        measure.set(next);
        const Loudness* loudness = measured(next);
        if (!loudness) co_return;
        // A gesture under way (a slider held) stays one undo step: the cuts come once it ends.
        while (doc.pending.peek()) co_await ui::sleep(gesture_poll);
        // Read only after the wait, so the settings and cuts are those the gesture left.
        const Project& project = doc.project.peek();
        // Pause settings without cuts get their cuts once measured, whichever measurement came
        // first; cuts that exist, with the person's keep choices, stay.
        if (apply || (project.blanks && project.cuts.empty())) {
            // Taken from this task's own result, not from the signal, which may have been set anew
            // during the wait.
            auto envelope = std::get<measure_state::Measured>(next).loudness;
            doc.change([envelope](Project& p) { pauses::redetect(p, *envelope); });
        }
    });
}

}  // namespace quillora::editor
