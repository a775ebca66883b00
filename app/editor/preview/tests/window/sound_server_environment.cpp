// The editor's window tests follow the sound server as the application's window does.
#include <gtest/gtest.h>

#include "capture/sound/outputs.h"
#include "ui/host/host.h"

namespace {

struct SoundServerEnvironment : testing::Environment {
    void SetUp() override {
        namespace sound = quillora_capture::sound;
        ui::host::use_sound_server({sound::default_output_missing, sound::output_events, sound::about_outputs});
    }
};

[[maybe_unused]] testing::Environment* const sound_server = testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

}  // namespace
