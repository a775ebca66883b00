#pragma once
// The document's preview track as the preview sends it to the page: the scene's per-frame
// geometry of the whole take as compact JSON, kept in step with the project. While live edits
// come faster than a frame, the track follows at most once per 33 ms of the runtime's clock
// (the first edit at once, the last one always); settling, undo, redo and reloads never wait.
#include <chrono>
#include <memory>
#include <string>

#include "app/editor/model/doc.h"
#include "app/editor/model/pointer_log.h"
#include "ui/signal.h"

namespace quillora::editor {

inline constexpr std::chrono::milliseconds live_track_interval{33};

// A track's text, shared so that serving megabytes of it never copies them on the UI thread.
using TrackText = std::shared_ptr<const std::string>;

// Hook: the track text (empty when the document can't be tabulated, never null), set only when
// it changes.
// The first build, and the full one for a pointer log that arrives later, run off the UI
// thread: the text stays empty until the first one arrives. A take longer than ten minutes
// (or with more pointer samples than that) builds every edit there too; edits made meanwhile
// follow when it arrives.
ui::Signal<TrackText> use_track_text(const Doc& doc, const LogSignal& log);

}  // namespace quillora::editor
