#pragma once
// The open take's document handle. A live edit changes the shown project at once and remembers
// the state before the gesture's first edit; settling turns everything since then into one undo
// step and one save of `project.json`, or into nothing when the project ended where it began.
// An outside change of the file (the tool server edits it too) comes in as one undo step, and
// a save keeps what another writer saved meanwhile (see `save`); undo and redo take back or make
// again only what their step changed, so they keep it too.
// A gesture whose end the screen never hears of (a slider's release lost while the window was
// busy) is settled once it has been still for a while, so no edit stays shown but unsaved.
// All nine members are signals owned by the editor screen; copies of the handle share them.
// UI thread only.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/history.h"
#include "app/editor/model/file_seen.h"
#include "base/result.h"
#include "core/project.h"
#include "ui/signal.h"

namespace quillora::editor {

using quillora_core::project::Project;

// One undo step: the project before one settled edit (or outside change taken in) and after it,
// as this handle made it, before any merge with what another writer saved.
struct Step {
    Project before, after;
    bool operator==(const Step&) const = default;
};

// Live edits so far, and how many there were when `settle_if_still` last looked.
struct Stillness {
    uint64_t edits = 0, seen = 0;
    bool operator==(const Stillness&) const = default;
};

struct Doc {
    ui::Signal<Project> project;
    ui::Signal<quillora_core::history::History<Step>> history;
    ui::Signal<std::optional<Project>> pending;  // the project before the edit under way
    ui::Signal<std::filesystem::path> path;      // the take folder's "project.json"
    ui::Signal<std::optional<std::string>> error;  // the editor's message line, until an edit is saved
    ui::Signal<FileSeen> seen;     // `path` as this handle last read or wrote it
    ui::Signal<Project> on_disk;  // what `path` held when this handle last read or wrote it
    ui::Signal<Stillness> stillness;
    ui::Signal<uint64_t> reads;  // versions of `path` read in (parsed or found unreadable)

    // How often the screen asks `settle_if_still`: a gesture is saved within two of these after
    // its last live edit.
    static constexpr std::chrono::milliseconds still_tick{750};

    // The handle of a take opened with `project`: empty history, nothing pending, the file's
    // modification time now.
    static Doc create(const std::filesystem::path& folder, Project project);

    // Begins or continues the edit under way: runs `edit` on the project in place, notifies
    // every reader (changed or not) and answers what `edit` answered. Records and writes nothing.
    template <class F>
    auto live(F&& edit) const -> std::invoke_result_t<F&, Project&> {
        if (!pending.peek()) pending.set(project.peek());
        stillness.write()->edits += 1;
        auto guard = project.write();
        return edit(*guard);
    }

    // A whole edit in one step: live, then settle.
    template <class F>
    void change(F&& edit) const {
        live([&](Project& p) { (void)edit(p); });
        settle();
    }

    // Ends the edit under way: a save when the project differs from where it began, and one
    // undo step when that save went through with something of the edit in it; else nothing.
    void settle() const;
    // Writes the project under the take's lock. When another writer saved since this handle last
    // looked, what this handle changed is laid over theirs (each setting and item on its own),
    // and the shown project becomes that; where both changed one setting or item, theirs stays
    // and the message line says so. A success takes any earlier message away (it told of an
    // edit that didn't happen). False when the file does not hold the shown project: the lock or
    // the write failed (the message line says why), or the merge would leave nothing of the
    // video or make zooms or songs overlap (it says this change was not applied); the screen
    // then shows what the file holds, so no edit stays on screen that is not on disk.
    bool save() const;
    // Settles, then takes back the newest step's own changes over the project as it is now (redo
    // makes them again), and saves like any edit. A step that can't be applied stays.
    void undo() const;
    void redo() const;
    // Settles the edit under way when no live edit came since the previous call.
    void settle_if_still() const;
    // Taking in an outside change of `project.json` while no edit is under way; never saves. The
    // file is read only when it may differ from what this handle last read or wrote (see
    // `may_differ`), off the UI thread, and parsed only when its bytes differ from those: the
    // screen's poll asks `due`, runs `read_again` on a worker and hands its answer to `take_in`.
    struct Look {
        std::filesystem::path file;
        FileSeen seen;  // the handle's, when the look was due
    };
    struct Found {
        FileSeen seen;
        std::optional<base::Result<Project>> project;  // none: the bytes were as last known
    };
    std::optional<Look> due() const;
    static Found read_again(const Look& look);
    // Dropped when an edit began or this handle saved since the look was due.
    void take_in(const Look& look, Found found) const;
    // The three at once, on this thread.
    void reload_if_changed() const;

    bool operator==(const Doc&) const = default;
};

}  // namespace quillora::editor
