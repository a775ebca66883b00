#include "app/editor/editor.h"

#include <memory>

#include "app/editor/loaded.h"
#include "app/take_recovery.h"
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
    const bool unfinished = !loaded && !base::files::is_file(props.folder / "project.json") &&
                            base::files::is_file(props.folder / "screen.mov");
    auto recovered = ui::use_signal<std::optional<base::Result<Project>>>(std::nullopt);
    ui::use_task([folder = props.folder, recovered, unfinished]() -> ui::Task {
        if (!unfinished) co_return;
        auto job = [folder] { return takes::recover(folder, takes::system_ffmpeg()); };
        auto made = co_await ui::blocking(job);
        recovered.set(std::move(made));
    });
    const auto& log = ui::use_once([&] { return read_log(props.folder); });
    const auto& made = recovered.read();
    if (unfinished && !made) return ui::p(ui::cls("empty pad"), "Opening the recording\u2026");
    const auto& project = unfinished ? *made : loaded;
    if (!project) return ui::p(ui::cls("error pad"), "Can't open this take's project: " + project.error().text);
    return ui::component(Loaded, LoadedProps{props.folder, *project, log});
}

}  // namespace quillora::editor
