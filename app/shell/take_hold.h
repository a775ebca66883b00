#pragma once
// A take whose files are being written: recorded (from its start until its project is saved),
// imported, or recovered after its recorder was killed. The writer holds ".recording.lock" in
// the take folder all that time, and nobody else recovers, mixes or tidies the take meanwhile.
// The lock goes with the writer's process, so a killed recorder's take is free to be recovered.
#include <filesystem>

#include "base/result.h"
#include "base/working_files.h"

namespace quillora::takes {

using TakeHold = base::working_files::Hold;

// Holds the take; an error when another living process holds it or the lock can't be made.
base::Result<TakeHold> hold_take(const std::filesystem::path& dir);

// Whether a living process holds the take. Writes nothing: a take that was never held has no
// lock file, and one whose lock can't be read counts as free (holding it then tells why not).
bool take_held(const std::filesystem::path& dir);

// The take is whole again: its lock file goes and the hold ends.
void release_take(const std::filesystem::path& dir, TakeHold held);

}  // namespace quillora::takes
