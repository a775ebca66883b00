#pragma once
// Two writers' changes of one project: what this writer changed since `base` is laid over what
// the other writer saved, setting by setting and item by item. Each style setting, the speed,
// the music's lowering and the noise reduction merge on their own; pause cutting and its cuts
// move together. Split points and left-out recording time merge moment by moment, so either
// writer's cut or left-out range stays unless the other changed that very stretch. The lists of
// zooms, hidden areas and songs merge item by item: an item either writer added or removed since
// `base` is added or removed in the result, an item changed by one writer is that writer's, and
// one writer's change of an item outlives the other's removal of it. Equal items side by side are
// told apart by their places: one writer's removal of one of them falls where it keeps the other
// writer's change of another. Where both changed one
// setting or one item, each its own way, or where this writer's removal gave way, the other
// writer's version is kept and the part is named in `overruled`. A merge takes time about in
// proportion to the lists' lengths: items are weighed against each other within a bounded budget,
// past which they pair in order, so the saving thread never waits long on a document's largest.
#include <expected>
#include <vector>

#include "core/project.h"

namespace quillora_core::project {

// Why the two writers' projects can't make one.
enum class Clash {
    NothingRemains,  // one's removed clips and the other's cut pauses leave no moment of the video
    Zooms,           // zooms of the two would overlap
    Songs,           // songs of the two would overlap
    HiddenAreas,     // the two together hold more hidden areas than a take may
};

// A part of the project that both writers changed, each its own way.
enum class Part {
    Background,
    Padding,
    Radius,
    Shadow,
    Aspect,
    CursorScale,
    CursorSmoothing,
    ClickRings,
    IdleCursor,
    Pauses,
    Speed,
    Ducking,
    Noise,
    Zoom,
    HiddenArea,
    Song,
};

struct Merged {
    Project project;
    std::vector<Part> overruled;  // where this writer's change gave way to the other's, each once
};

// A clash only where the writers' changes meet: a project that one writer alone left without a
// frame, with overlapping items or with too many hidden areas, merges as usual.
std::expected<Merged, Clash> merged(const Project& base, const Project& ours, const Project& theirs);

}  // namespace quillora_core::project
