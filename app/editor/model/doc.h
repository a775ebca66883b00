#pragma once
// The open take's document handle. A live edit changes the shown project at once and remembers
// the state before the gesture's first edit; settling turns everything since then into one undo
// step and one save of `project.json`, or into nothing when the project ended where it began.
// An outside change of the file (the tool server edits it too) comes in as one undo step, and
// a save keeps what another writer saved meanwhile (see `save`).
// All seven members are signals owned by the editor screen; copies of the handle share them.
// UI thread only.
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/history.h"
#include "core/project.h"
#include "ui/signal.h"

namespace quillora::editor {

using quillora_core::project::Project;
using FileTime = std::filesystem::file_time_type;

struct Doc {
    ui::Signal<Project> project;
    ui::Signal<quillora_core::history::History<Project>> history;
    ui::Signal<std::optional<Project>> pending;  // the project before the edit under way
    ui::Signal<std::filesystem::path> path;      // the take folder's "project.json"
    ui::Signal<std::optional<std::string>> error;  // the editor's message line; never cleared
    ui::Signal<std::optional<FileTime>> modified;  // of `path`, as last seen by this handle
    ui::Signal<Project> on_disk;  // what `path` held when this handle last read or wrote it

    // The handle of a take opened with `project`: empty history, nothing pending, the file's
    // modification time now.
    static Doc create(const std::filesystem::path& folder, Project project);

    // Begins or continues the edit under way: runs `edit` on the project in place, notifies
    // every reader (changed or not) and answers what `edit` answered. Records and writes nothing.
    template <class F>
    auto live(F&& edit) const -> std::invoke_result_t<F&, Project&> {
        if (!pending.peek()) pending.set(project.peek());
        auto guard = project.write();
        return edit(*guard);
    }

    // A whole edit in one step: live, then settle.
    template <class F>
    void change(F&& edit) const {
        live([&](Project& p) { (void)edit(p); });
        settle();
    }

    // Ends the edit under way: one undo step and a save when the project differs from where it
    // began, else nothing.
    void settle() const;
    // Writes the project under the take's lock; a failure goes to the message line. When another
    // writer saved since this handle last looked, what this handle changed is laid over theirs,
    // and the shown project becomes that.
    void save() const;
    void undo() const;
    void redo() const;
    // Takes in an outside change of `project.json` while no edit is under way; never saves.
    void reload_if_changed() const;

    bool operator==(const Doc&) const = default;
};

}  // namespace quillora::editor
