#include "app/editor/model/pointer_log.h"

#include "base/files.h"

namespace quillora::editor {

SharedLog read_log(const std::filesystem::path& folder) {
    auto text = base::files::read(folder / "events.json");
    if (!text) return std::make_shared<const quillora_core::events::EventLog>();
    auto log = quillora_core::events::parse(*text);
    return std::make_shared<const quillora_core::events::EventLog>(log ? std::move(*log) : quillora_core::events::EventLog{});
}

}  // namespace quillora::editor
