// The editor's window tests follow the sound server as the application's window does.
#include <gtest/gtest.h>

#include "app/window/sound_server/sound_server.h"
#include "ui/host/host.h"

namespace {

struct SoundServerEnvironment : testing::Environment {
    void SetUp() override { ui::host::use_sound_server(quillora::platform::sound_server()); }
};

[[maybe_unused]] testing::Environment* const sound_server = testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

}  // namespace
