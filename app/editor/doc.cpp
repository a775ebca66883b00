/*
 * Keeps a take's open project in step with its file and its undo history. An edit under way leaves
 * the earlier project in pending; settle turns that into one history entry and a save, and undo
 * and redo settle first, so an unfinished edit becomes a step of its own. Each save stores the
 * file's new time, by which reload_if_changed tells outside writes from its own.
 */
#include "app/editor/doc.h"

#include "desktop_kit/library/store.h"

namespace quillora::editor {

Doc Doc::create(const std::filesystem::path& folder, Project project) {
    const auto path = folder / "project.json";
    return Doc{
        ui::Signal<Project>(std::move(project)),
        ui::Signal<quillora_core::history::History<Project>>(),
        ui::Signal<std::optional<Project>>(std::nullopt),
        ui::Signal<std::filesystem::path>(path),
        ui::Signal<std::optional<std::string>>(std::nullopt),
        ui::Signal<std::optional<FileTime>>(desktop_kit::library::modified(path)),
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
    // An edit that came back to where it began leaves no undo step and no write.
    if (before == project.peek()) return;
    history.write()->record(std::move(before));
    save();
}

void Doc::save() const {
    auto saved = project.peek().save(path.peek());
    if (!saved) error.set("Can't save the project: " + saved.error().text);
    modified.set(desktop_kit::library::modified(path.peek()));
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
    if (!loaded || *loaded == project.peek()) return;
    // The replaced project goes into history, so undo can bring it back.
    history.write()->record(project.peek());
    project.set(std::move(*loaded));
}

}  // namespace quillora::editor
