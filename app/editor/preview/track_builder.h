#pragma once
// The preview track's text, kept from one document state to the next. A full build is the
// scene's own track as compact JSON; after an edit only the frames the edit can reach are
// computed again, only the pieces of text that hold changed frames are written again, and the
// rest is reused. The result is byte for byte what a full build of the new state gives.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/project.h"
#include "render/scene.h"

namespace quillora::editor {

// The preview's output long side and frame rate.
inline constexpr uint32_t preview_size = 1920;
inline constexpr double preview_fps = 30;

// Frames per piece of text.
inline constexpr size_t piece_frames = 1024;

struct TrackBuilder {
    std::shared_ptr<const quillora_core::events::EventLog> log;
    std::optional<quillora_render::Scene> scene;  // of the last state built; none before or after a failure
    uint32_t width = 0, height = 0;
    quillora_render::Rect card;
    std::vector<quillora_render::FrameBasis> bases;
    std::vector<float> numbers;       // track_stride per frame
    std::vector<std::string> pieces;  // the text of piece_frames frames each
    std::string head;                 // the text before the first frame's numbers
    bool failed = false;              // the last state could not be tabulated
    unsigned threads = 0;             // 0: every usable processor
    size_t builds = 0;                // states built, fully or in part
};

// The text for `project` over `log`; none when it is the text of the last state. The empty
// text when the state can't be tabulated (a damaged document).
std::optional<std::string> update(TrackBuilder& builder, const quillora_core::project::Project& project,
                                  const std::shared_ptr<const quillora_core::events::EventLog>& log);

// The text of a full build from nothing, as the preview shows it.
std::string full_track_text(const quillora_core::project::Project& project,
                            const quillora_core::events::EventLog& log);

}  // namespace quillora::editor
