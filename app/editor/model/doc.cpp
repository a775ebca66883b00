#include "app/editor/model/doc.h"

#include "app/shell/takes.h"
#include "core/project_merge.h"
#include "desktop_kit/library/store.h"

namespace quillora::editor {

Doc Doc::create(const std::filesystem::path& folder, Project project) {
    const auto path = folder / "project.json";
    Project shown = project;
    return Doc{
        ui::Signal<Project>(std::move(shown)),
        ui::Signal<quillora_core::history::History<Project>>(),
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
    history.write()->record(std::move(before));
    save();
}

void Doc::save() const {
    const auto& file = path.peek();
    auto held = takes::lock_project(file.parent_path());
    if (!held) {
        error.set("Can't save the project: " + held.error().text);
        modified.set(desktop_kit::library::modified(file));
        return;
    }
    if (desktop_kit::library::modified(file) != modified.peek()) {
        if (auto theirs = Project::load(file); theirs && *theirs != on_disk.peek()) {
            Project both = quillora_core::project::merged(on_disk.peek(), project.peek(), *theirs);
            if (both != project.peek()) project.set(std::move(both));
        }
    }
    auto saved = project.peek().save(file);
    if (!saved) error.set("Can't save the project: " + saved.error().text);
    else on_disk.set(project.peek());
    modified.set(desktop_kit::library::modified(file));
}

void Doc::undo() const {
    settle();
    auto previous = history.write()->undo(project.peek());
    if (!previous) return;
    project.set(std::move(*previous));
    save();
}

void Doc::redo() const {
    settle();
    auto next = history.write()->redo(project.peek());
    if (!next) return;
    project.set(std::move(*next));
    save();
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
    history.write()->record(project.peek());
    project.set(std::move(*loaded));
}

}  // namespace quillora::editor
