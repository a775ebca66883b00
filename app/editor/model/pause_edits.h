#pragma once
// The pauses panel's edits: cutting the pauses on and off, the detection settings, and the
// measurement the cutting needs.
#include <filesystem>
#include <optional>

#include "app/editor/model/doc.h"
#include "app/editor/model/measure.h"
#include "core/blanks.h"
#include "ui/callback.h"

namespace quillora::editor::pauses {

// The settings wherever a project has none of its own.
inline const quillora_core::blanks::BlankParams defaults{-45.0f, 1.0, 0.25};

// The project's settings (or the defaults) with a slider's field replaced; the cuts found again
// over the envelope, a new cut kept when its midpoint lies in a cut the person kept; the settings
// stored, which turns cutting on.
void redetect(Project& project, const quillora_core::blanks::Loudness& loudness,
              std::optional<float> threshold_db = std::nullopt, std::optional<double> min_pause_secs = std::nullopt);

// The panel's handlers, made once per panel.
struct Pauses {
    ui::Callback<void(bool)> cut;           // "Cut the pauses" ticked or cleared
    ui::Callback<void(double)> threshold;   // "Silence below", while dragged
    ui::Callback<void(double)> min_pause;   // "Pauses longer than", while dragged
    ui::Callback<void()> try_again;         // after a failed measurement
};

// Hook of the pauses panel. At its first draw, a take with pause settings that is not measured
// is measured (not forcing new cuts).
Pauses use_pauses(const std::filesystem::path& folder, const Doc& doc, const ui::Signal<Measure>& measure,
                  const Measurer& measurer);

}  // namespace quillora::editor::pauses
