#pragma once
// The take's loudness measurement as the editor holds it, shared by the music, pauses and noise
// panels and the preview's ducking, and the task that measures.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "app/editor/model/doc.h"
#include "core/blanks.h"
#include "export/common/errors.h"
#include "ui/signal.h"

namespace quillora::editor {

namespace measure_state {
struct NotMeasured {
    bool operator==(const NotMeasured&) const = default;
};
struct Measuring {
    bool operator==(const Measuring&) const = default;
};
struct Measured {
    std::shared_ptr<const quillora_core::blanks::Loudness> loudness;  // read-only, shared
    bool operator==(const Measured&) const = default;
};
struct NoSound {
    bool operator==(const NoSound&) const = default;
};
struct Failed {
    std::string message;  // the error and its causes, joined by ": "
    bool operator==(const Failed&) const = default;
};
struct FfmpegMissing {
    std::string message;
    bool operator==(const FfmpegMissing&) const = default;
};
}  // namespace measure_state

using Measure = std::variant<measure_state::NotMeasured, measure_state::Measuring, measure_state::Measured,
                             measure_state::NoSound, measure_state::Failed, measure_state::FfmpegMissing>;

// Measures a take folder's sound and writes its `loudness.json`: the envelope, none when the
// recording has no sound, or an error (ffmpeg missing by its kind). Blocking.
using Measurer =
    std::function<quillora_export::Result<std::optional<quillora_core::blanks::Loudness>>(const std::filesystem::path&)>;

// The first state of a take: measured when its "loudness.json" reads as a `Loudness`.
Measure initial_measure(const std::filesystem::path& folder);

// The envelope when measured, else null.
const quillora_core::blanks::Loudness* measured(const Measure& measure);

// The state a measurement's outcome leads to.
Measure measure_from(quillora_export::Result<std::optional<quillora_core::blanks::Loudness>> outcome);

// Sets the measurement to measuring and starts a task of the current component that runs
// `measurer` on the blocking pool and sets the state from its outcome. Once measured, the pauses
// are found again with the project's settings (or the defaults) in one `change` when `apply` is
// set, or when the project has pause settings and no cuts yet, whoever started the measurement.
void start_measuring(const std::filesystem::path& folder, const Doc& doc, const ui::Signal<Measure>& measure,
                     const Measurer& measurer, bool apply);

}  // namespace quillora::editor
