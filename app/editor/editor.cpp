#include "app/editor/editor.h"

#include <memory>

#include "app/editor/loaded.h"
#include "app/editor/model/measure.h"
#include "app/editor/model/pointer_log.h"
#include "app/shell/take_recovery.h"
#include "base/files.h"
#include "ui/hooks.h"
#include "ui/task.h"

namespace quillora::editor {

namespace {

// What the screen needs before it can be drawn, read off the UI thread.
struct Opened {
    base::Result<Project> project;
    Measure measure;
};

}  // namespace

// The take's files are read on the blocking pool so that a slow disk or an hour's pointer log
// never holds the window: the screen is drawn once the project is read, and the cursor, clicks
// and automatic zooms join when the log arrives. A take switched away from before then takes
// its reads with it.
ui::Node Editor(const EditorProps& props) {
    const std::filesystem::path folder = props.folder;
    auto opened = ui::use_signal<std::shared_ptr<const Opened>>(nullptr);
    auto log = ui::use_signal(SharedLog(std::make_shared<const quillora_core::events::EventLog>()));
    ui::use_task([folder, opened, log]() -> ui::Task {
        auto read_project = [folder] {
            auto project = Project::load(folder / "project.json");
            // A recording whose process was killed left its video without a project: make it now.
            if (!project && !base::files::is_file(folder / "project.json") && base::files::is_file(folder / "screen.mov"))
                project = takes::recover(folder, takes::system_ffmpeg());
            return std::make_shared<const Opened>(Opened{std::move(project), initial_measure(folder)});
        };
        auto project = co_await ui::blocking(read_project);
        if (!project) {
            opened.set(std::make_shared<const Opened>(Opened{std::unexpected(project.error()), {}}));
            co_return;
        }
        opened.set(*project);
        if (!(*project)->project) co_return;
        auto read_pointer = [folder] { return read_log(folder); };
        if (auto pointer = co_await ui::blocking(read_pointer)) log.set(std::move(*pointer));
    });
    const auto& now = opened.read();
    if (!now) return ui::div(ui::cls("editor opening"));
    if (!now->project) return ui::p(ui::cls("error pad"), "Can't open this take's project: " + now->project.error().text);
    return ui::component(Loaded, LoadedProps{folder, *now->project, now->measure, log});
}

}  // namespace quillora::editor
