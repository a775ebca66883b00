#include "app/editor/model/doc.h"

#include "app/shell/takes.h"
#include "core/project_merge.h"
#include "desktop_kit/library/store.h"

namespace quillora::editor {

using quillora_core::project::Clash;
using quillora_core::project::merged;

namespace {

const char* not_applied(Clash clash) {
    switch (clash) {
        case Clash::Zooms:
            return "Your change was not applied: it would overlap a zoom that another program saved to this take.";
        case Clash::Songs:
            return "Your change was not applied: it would overlap a song that another program saved to this take.";
        case Clash::NothingRemains: break;
    }
    return "Your change was not applied: together with what another program saved to this take, nothing of the "
           "video would remain.";
}

}  // namespace

Doc Doc::create(const std::filesystem::path& folder, Project project) {
    const auto path = folder / "project.json";
    Project shown = project;
    return Doc{
        ui::Signal<Project>(std::move(shown)),
        ui::Signal<quillora_core::history::History<Step>>(),
        ui::Signal<std::optional<Project>>(std::nullopt),
        ui::Signal<std::filesystem::path>(path),
        ui::Signal<std::optional<std::string>>(std::nullopt),
        ui::Signal<std::optional<FileTime>>(desktop_kit::library::modified(path)),
        ui::Signal<Project>(std::move(project)),
    };
}

void Doc::settle() const {
    if (!pending.peek()) return;
    Project before;
    {
        auto taken = pending.write();
        before = std::move(**taken);
        taken->reset();
    }
    if (before == project.peek()) return;
    Step step{std::move(before), project.peek()};
    if (save()) history.write()->record(std::move(step));
}

bool Doc::save() const {
    const auto& file = path.peek();
    auto held = takes::lock_project(file.parent_path());
    if (!held) {
        error.set("Can't save the project: " + held.error().text);
        modified.set(desktop_kit::library::modified(file));
        return true;
    }
    // Two writes within one tick of the file system's clock can share a modification time, so
    // what the file holds decides whether another writer saved.
    if (auto theirs = Project::load(file); theirs && *theirs != on_disk.peek()) {
        auto both = merged(on_disk.peek(), project.peek(), *theirs);
        if (!both) {
            error.set(not_applied(both.error()));
            modified.set(desktop_kit::library::modified(file));
            on_disk.set(*theirs);
            project.set(std::move(*theirs));
            return false;
        }
        if (*both != project.peek()) project.set(std::move(*both));
    }
    auto saved = project.peek().save(file);
    if (!saved) {
        error.set("Can't save the project: " + saved.error().text);
    } else {
        on_disk.set(project.peek());
        // An edit went through: a refusal or failure of an earlier one no longer holds.
        error.set(std::nullopt);
    }
    modified.set(desktop_kit::library::modified(file));
    return true;
}

void Doc::undo() const {
    settle();
    const auto& steps = history.peek().undo_stack;
    if (steps.empty()) return;
    // The step's own changes go back; what another writer saved since stays.
    auto back = merged(steps.back().after, steps.back().before, project.peek());
    if (!back) return error.set(not_applied(back.error()));
    project.set(std::move(*back));
    if (save()) history.write()->undo();
}

void Doc::redo() const {
    settle();
    const auto& steps = history.peek().redo_stack;
    if (steps.empty()) return;
    auto again = merged(steps.back().before, steps.back().after, project.peek());
    if (!again) return error.set(not_applied(again.error()));
    project.set(std::move(*again));
    if (save()) history.write()->redo();
}

void Doc::reload_if_changed() const {
    if (pending.peek()) return;
    auto now = desktop_kit::library::modified(path.peek());
    if (now == modified.peek()) return;
    modified.set(now);
    // A broken file keeps its time stored, so it is not read again until it changes.
    auto loaded = Project::load(path.peek());
    if (!loaded) return;
    on_disk.set(*loaded);
    if (*loaded == project.peek()) return;
    history.write()->record({project.peek(), *loaded});
    project.set(std::move(*loaded));
}

}  // namespace quillora::editor
