/*
 * Loads a take's events as a shared read-only log, empty when they can't be loaded.
 */
#include "app/editor/model/pointer_log.h"

namespace quillora::editor {

SharedLog read_log(const std::filesystem::path& folder) {
    return std::make_shared<const quillora_core::events::EventLog>(
        quillora_core::events::load(folder / "events.json").value_or(quillora_core::events::EventLog{}));
}

}  // namespace quillora::editor
