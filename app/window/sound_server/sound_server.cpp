/*
 * Fills the window host's sound record with the capture library's output functions.
 */
#include "app/window/sound_server/sound_server.h"

#include "capture/sound/outputs.h"

namespace quillora::platform {

ui::host::SoundServer sound_server() {
    namespace sound = quillora_capture::sound;
    // Nothing is called here; the three are matched by position, so keep `SoundServer`'s order.
    return {sound::default_output_missing, sound::output_events, sound::about_outputs};
}

}  // namespace quillora::platform
