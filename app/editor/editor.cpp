#include "app/editor/editor.h"

#include <memory>

#include "app/editor/loaded.h"
#include "base/files.h"
#include "core/events.h"

namespace quillora::editor {

using quillora_core::events::EventLog;

namespace {

// A missing or unreadable pointer log is no error: the take opens without cursor and clicks.
std::shared_ptr<const EventLog> read_log(const std::filesystem::path& folder) {
    auto text = base::files::read(folder / "events.json");
    if (!text) return std::make_shared<const EventLog>();
    auto log = quillora_core::events::parse(*text);
    return std::make_shared<const EventLog>(log ? std::move(*log) : EventLog{});
}

}  // namespace

ui::Node Editor(const EditorProps& props) {
    const auto& loaded = ui::use_once([&] { return Project::load(props.folder / "project.json"); });
    const auto& log = ui::use_once([&] { return read_log(props.folder); });
    if (!loaded) return ui::p(ui::cls("error pad"), "Can't open this take's project: " + loaded.error().text);
    return ui::component(Loaded, LoadedProps{props.folder, *loaded, log});
}

}  // namespace quillora::editor
