#include "app/editor/editor.h"

#include <chrono>
#include <memory>

#include "app/editor/loaded.h"
#include "app/editor/model/measure.h"
#include "app/editor/model/pointer_log.h"
#include "app/shell/pictureless.h"
#include "app/shell/recovered_sound.h"
#include "app/shell/take_hold.h"
#include "app/shell/take_recovery.h"
#include "base/files.h"
#include "ui/hooks.h"
#include "ui/task.h"

namespace quillora::editor {

namespace {

// What the screen needs before it can be drawn, read off the UI thread; none while the take's
// files are being written (it is being recorded, say).
struct Opened {
    base::Result<Project> project;
    Measure measure;
    std::optional<std::string> sound_note;  // the take's sound couldn't be taken in: why, told once
    // The launch has set the take aside, or is about to: its recording has no picture. No error
    // is shown for it; the window's list passes it over once it is set aside.
    bool set_aside = false;
    bool recording_gone = false;  // set aside already: the folder holds no recording
};

std::shared_ptr<const Opened> set_aside(const std::filesystem::path& folder) {
    return std::make_shared<const Opened>(Opened{base::fail("it was set aside"), {}, std::nullopt, true,
                                                 !base::files::is_file(folder / "screen.mov")});
}

constexpr auto written_poll = std::chrono::milliseconds(500);

std::shared_ptr<const Opened> read_opened(const std::filesystem::path& folder, bool told) {
    auto project = Project::load(folder / "project.json");
    const bool made_before = project.has_value();
    // Listed a moment ago, its recording went with the launch's setting aside.
    if (!project && !base::files::is_file(folder / "project.json") && !base::files::is_file(folder / "screen.mov"))
        return set_aside(folder);
    // A recording whose process was killed left its video without a project: it gets one here,
    // unless its files are still being written, or another window is the one that makes them.
    if (!project && !base::files::is_file(folder / "project.json") && base::files::is_file(folder / "screen.mov")) {
        if (takes::take_held(folder)) return nullptr;
        if (!takes::RECOVERS.load()) {
            project = base::fail("it has none yet, and the Quillora window that was opened first makes it");
        } else if (auto recovered = takes::recover(folder, takes::system_ffmpeg(), takes::failures_file()); !recovered) {
            // A recording without a picture is the launch's to set aside, with what it keeps.
            const bool no_video = recovered.error().text == takes::not_a_video;
            if (!base::files::is_file(folder / "screen.mov") || takes::pictureless::no_picture(folder, no_video))
                return set_aside(folder);
            project = std::unexpected(recovered.error());
        } else if (!*recovered) {
            return nullptr;
        } else {
            project = std::move(**recovered);
        }
    }
    std::optional<std::string> sound_note;
    if (project && takes::RECOVERS.load()) {
        // A take recovered here has just tried. Before the loudness is read: a sound taken in
        // now is measured anew.
        if (made_before) takes::retry_sound(folder, takes::system_ffmpeg());
        if (told) sound_note = takes::claim_sound_note(folder);
    }
    return std::make_shared<const Opened>(Opened{std::move(project), initial_measure(folder), std::move(sound_note)});
}

}  // namespace

// The take's files are read on the blocking pool so that a slow disk or an hour's pointer log
// never holds the window: the screen is drawn once the project is read, and the cursor, clicks
// and automatic zooms join when the log arrives. A take switched away from before then takes
// its reads with it. A take being recorded opens once it is saved.
ui::Node Editor(const EditorProps& props) {
    const std::filesystem::path folder = props.folder;
    const auto& told = ui::use_once([] {
        const auto* offered = static_cast<const TakeTold*>(ui::detail::find_context(typeid(TakeTold)));
        return offered ? *offered : TakeTold{};
    });
    auto opened = ui::use_signal<std::shared_ptr<const Opened>>(nullptr);
    auto written = ui::use_signal(false);
    auto log = ui::use_signal(SharedLog(std::make_shared<const quillora_core::events::EventLog>()));
    ui::use_task([folder, opened, written, log, told]() -> ui::Task {
        const auto read_project = [folder, tells = bool(told.tell)] { return read_opened(folder, tells); };
        std::shared_ptr<const Opened> project;
        for (;;) {
            auto read = co_await ui::blocking(read_project);
            if (!read) {
                opened.set(std::make_shared<const Opened>(Opened{std::unexpected(read.error()), {}}));
                co_return;
            }
            if ((project = std::move(*read))) break;
            if (!written.peek()) written.set(true);
            co_await ui::sleep(written_poll);
        }
        opened.set(project);
        if (project->sound_note && told.tell) told.tell(folder, *project->sound_note);
        if (!project->project) co_return;
        auto read_pointer = [folder] { return read_log(folder); };
        if (auto pointer = co_await ui::blocking(read_pointer)) log.set(std::move(*pointer));
    });
    const auto& now = opened.read();
    if (!now) {
        if (written.read()) return ui::p(ui::cls("empty pad"), "This take is being recorded. It opens once it is saved.");
        return ui::div(ui::cls("editor opening"));
    }
    if (now->set_aside)
        return now->recording_gone ? ui::p(ui::cls("empty pad"), "There is no recording in this folder any more.")
                                   : ui::div(ui::cls("set-aside"));
    if (!now->project) return ui::p(ui::cls("error pad"), "Can't open this take's project: " + now->project.error().text);
    return ui::component(Loaded, LoadedProps{folder, *now->project, now->measure, log});
}

}  // namespace quillora::editor
