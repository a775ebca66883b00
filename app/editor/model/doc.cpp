#include "app/editor/model/doc.h"

#include <algorithm>
#include <vector>

#include "app/shell/takes.h"
#include "core/mask.h"
#include "core/project_merge.h"
#include "base/files.h"

namespace quillora::editor {

using quillora_core::project::Clash;
using quillora_core::project::merged;

namespace {

using quillora_core::project::Part;

std::string not_applied(Clash clash) {
    switch (clash) {
        case Clash::HiddenAreas:
            return "Your change to the hidden areas was not applied: " + quillora_core::mask::max_count_text() +
                   ", and together with what another program saved to this take there would be more.";
        case Clash::Zooms:
            return "Your change was not applied: it would overlap a zoom that another program saved to this take.";
        case Clash::Songs:
            return "Your change was not applied: it would overlap a song that another program saved to this take.";
        case Clash::NothingRemains: break;
    }
    return "Your change was not applied: together with what another program saved to this take, nothing of the "
           "video would remain.";
}

const char* name_of(Part part) {
    switch (part) {
        case Part::Background: return "the background";
        case Part::Padding: return "the padding";
        case Part::Radius: return "the corner radius";
        case Part::Shadow: return "the shadow";
        case Part::Aspect: return "the frame shape";
        case Part::CursorScale: return "the cursor size";
        case Part::CursorSmoothing: return "the cursor smoothing";
        case Part::ClickRings: return "the click rings";
        case Part::IdleCursor: return "hiding the idle cursor";
        case Part::Pauses: return "the pause cutting";
        case Part::Speed: return "the speed";
        case Part::Ducking: return "lowering the music while you speak";
        case Part::Noise: return "the noise reduction";
        case Part::Zoom: return "a zoom";
        case Part::HiddenArea: return "a hidden area";
        case Part::Song: return "a song";
    }
    return "a setting";
}

// The message line's words for the parts where another program's version was kept over ours.
std::string overruled_text(const std::vector<Part>& parts) {
    std::string names;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) names += i + 1 == parts.size() ? " and " : ", ";
        names += name_of(parts[i]);
    }
    return "Your change to " + names + " was not applied: another program changed " +
           (parts.size() == 1 ? "it" : "them") + " in this take at the same time.";
}

// What became of a save.
enum class Written {
    Failed,     // the file does not hold the project shown before: the screen shows what it holds
    Saved,      // the file holds the shown project, this handle's change in it
    GaveWay,    // another writer changed every part this handle changed, each its own way: theirs stays
};

// Writes the handle's project, laid over what another writer saved meanwhile; `overruled` names
// what an undo or redo could not take back or make again. No edit stays on screen that is not on
// disk.
Written write(const Doc& doc, std::vector<Part> overruled) {
    const auto& file = doc.path.peek();
    auto show = [&](Project kept) {
        doc.on_disk.set(kept);
        doc.project.set(std::move(kept));
    };
    auto held = takes::lock_project(file.parent_path());
    if (!held) {
        doc.error.set("Can't save the project: " + held.error().text);
        // The file stays as last seen, so another writer's save is still taken in.
        show(doc.on_disk.peek());
        return Written::Failed;
    }
    // Another writer saved meanwhile only where the file may differ from what this handle last
    // read or wrote, and its bytes do; its own save is not read back as another's.
    std::optional<Project> theirs;
    const FileSeen seen = doc.seen.peek();
    if (may_differ(seen, identity_of(file))) {
        auto now = look_at(file);
        auto text = base::files::read(file, quillora_core::project::max_document_bytes, base::files::Links::Refuse);
        if (text) now.digest = digest_of(*text);
        if (text && now.digest != seen.digest) {
            doc.reads.set(doc.reads.peek() + 1);
            if (auto loaded = quillora_core::project::parse(*text); loaded && *loaded != doc.on_disk.peek()) {
                theirs = std::move(*loaded);
                auto both = merged(doc.on_disk.peek(), doc.project.peek(), *theirs);
                if (!both) {
                    doc.error.set(not_applied(both.error()));
                    doc.seen.set(now);
                    show(std::move(*theirs));
                    return Written::Failed;
                }
                overruled.insert(overruled.end(), both->overruled.begin(), both->overruled.end());
                if (both->project != doc.project.peek()) doc.project.set(std::move(both->project));
            }
        }
        if (theirs) doc.seen.set(now);
    }
    const bool gave_way = theirs && !overruled.empty() && doc.project.peek() == *theirs;
    auto saved = doc.project.peek().save_text(file);
    if (!saved) {
        doc.error.set("Can't save the project: " + saved.error().text);
        show(theirs ? std::move(*theirs) : doc.on_disk.peek());
        return Written::Failed;
    }
    doc.on_disk.set(doc.project.peek());
    // An edit went through: a refusal or failure of an earlier one no longer holds.
    std::sort(overruled.begin(), overruled.end());
    overruled.erase(std::unique(overruled.begin(), overruled.end()), overruled.end());
    if (overruled.empty()) doc.error.set(std::nullopt);
    else doc.error.set(overruled_text(overruled));
    doc.seen.set(look_at(file, digest_of(*saved)));
    return gave_way ? Written::GaveWay : Written::Saved;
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
        ui::Signal<FileSeen>(look_at(path)),
        ui::Signal<Project>(std::move(project)),
        ui::Signal<Stillness>(),
        ui::Signal<uint64_t>(0),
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
    // A change that gave way entirely is no step: its undo would do nothing.
    if (write(*this, {}) == Written::Saved) history.write()->record(std::move(step));
}

bool Doc::save() const { return write(*this, {}) != Written::Failed; }

void Doc::undo() const {
    settle();
    const auto& steps = history.peek().undo_stack;
    if (steps.empty()) return;
    // The step's own changes go back; what another writer saved since stays.
    auto back = merged(steps.back().after, steps.back().before, project.peek());
    if (!back) return error.set(not_applied(back.error()));
    project.set(std::move(back->project));
    if (write(*this, std::move(back->overruled)) != Written::Failed) history.write()->undo();
}

void Doc::redo() const {
    settle();
    const auto& steps = history.peek().redo_stack;
    if (steps.empty()) return;
    auto again = merged(steps.back().before, steps.back().after, project.peek());
    if (!again) return error.set(not_applied(again.error()));
    project.set(std::move(again->project));
    if (write(*this, std::move(again->overruled)) != Written::Failed) history.write()->redo();
}

void Doc::settle_if_still() const {
    const Stillness now = stillness.peek();
    if (now.seen != now.edits) stillness.set({now.edits, now.edits});
    else if (pending.peek()) settle();
}

std::optional<Doc::Look> Doc::due() const {
    if (pending.peek()) return std::nullopt;
    if (!may_differ(seen.peek(), identity_of(path.peek()))) return std::nullopt;
    return Look{path.peek(), seen.peek()};
}

Doc::Found Doc::read_again(const Look& look) {
    // Looked at before it is read: a write during the read leaves it looking changed next time.
    Found found{look_at(look.file), std::nullopt};
    auto text = base::files::read(look.file, quillora_core::project::max_document_bytes, base::files::Links::Refuse);
    if (!text) {
        found.project = std::unexpected(text.error());
        return found;
    }
    found.seen.digest = digest_of(*text);
    if (found.seen.digest != look.seen.digest) found.project = quillora_core::project::parse(*text);
    return found;
}

void Doc::take_in(const Look& look, Found found) const {
    if (pending.peek() || seen.peek() != look.seen) return;
    // A broken file is kept as seen, so it is not read again until it changes.
    seen.set(found.seen);
    if (!found.project) return;
    reads.set(reads.peek() + 1);
    if (!*found.project) return;
    Project& loaded = **found.project;
    on_disk.set(loaded);
    if (loaded == project.peek()) return;
    history.write()->record({project.peek(), loaded});
    project.set(std::move(loaded));
}

void Doc::reload_if_changed() const {
    if (auto look = due()) take_in(*look, read_again(*look));
}

}  // namespace quillora::editor
