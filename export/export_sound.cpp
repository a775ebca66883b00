/*
 * Answers each call with a default SoundPlan, whatever the arguments; it never fails.
 */
#include "export/export_sound.h"

namespace quillora_export {

Result<SoundPlan> plan_sound(const std::filesystem::path&, const std::filesystem::path&,
                             const quillora_core::project::Project&, bool) {
    return SoundPlan{};
}

}  // namespace quillora_export
