#pragma once
// The take's pointer log as the editor holds it: read on the blocking pool, so it may arrive after
// the screen is drawn; until then it is an empty log.
#include <filesystem>
#include <memory>

#include "core/events.h"
#include "ui/signal.h"

namespace quillora::editor {

using SharedLog = std::shared_ptr<const quillora_core::events::EventLog>;
using LogSignal = ui::Signal<SharedLog>;

// A missing or unreadable log is no error: the take opens without cursor and clicks.
SharedLog read_log(const std::filesystem::path& folder);

}  // namespace quillora::editor
