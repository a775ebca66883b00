// A take killed before its picture's first fragment, beside the sound it did record, at launch:
// the folder stays with its sound, the person is told so once, and the editor shows no error for
// the take the launch set aside.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/shell/settings.h"
#include "app/shell/take_recovery.h"
#include "app/window/start.h"
#include "app/window/tests/environment.h"
#include "app/window/tests/window/waits.h"
#include "app/window/views/app.h"
#include "app/window/views/recording.h"
#include "app/window/views/window_state.h"
#include "base/process.h"
#include "base/testing/fragmented_movie.h"
#include "base/testing/temp_folder.h"
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"

namespace fs = std::filesystem;
namespace drive = ui::host::testing;
using namespace std::chrono_literals;
using namespace quillora;
using window_tests::wait_until;

// Builds the dead take by hand, a movie with only its header beside three seconds of sound, then
// opens the real window over that library. The checks go from the notice to the files on disk,
// then to the shared window state and at last to the page drawn from it.
TEST(PicturelessWindow, ALaunchKeepsTheSoundOfATakeWithoutAPictureAndShowsNoError) {
    if (!base::process::find_program("ffmpeg")) GTEST_SKIP() << "There is no ffmpeg on PATH.";
    window_tests::reset();
    const auto& env = window_tests::environment();
    const fs::path take = env.library / "2026-01-01 10.00.00";
    fs::create_directories(take);
    ASSERT_TRUE(test_support::header_only_movie(take / "screen.mov"));
    ASSERT_TRUE(test_support::sound_movie(take / "sound.mov", 3));
    // Read before the window opens, so the later comparison is with the bytes as they were before
    // the launch touched the folder.
    const std::string sound = test_support::read_text(take / "sound.mov");
    ASSERT_TRUE(settings::Settings{}.save());

    // The window as the holder of the single instance: it recovers and sets aside at launch.
    takes::RECOVERS.store(true);
    // Empty until the probe hands over the window's state. The probe writes here by reference, so
    // this is declared before the window and outlives it.
    std::optional<views::WindowState> state;
    views::StateProbe probe{[&](const views::WindowState& seen) { state = seen; }};
    auto opened = ui::host::open(window_settings(),
                                 ui::provide(views::recording::system_services(), ui::provide(probe, window_root())));
    ASSERT_TRUE(opened) << opened.error().text;
    auto window = *opened;
    ASSERT_TRUE(wait_until([&] { return ui::host::page_ready(*window); }));
    ASSERT_TRUE(state);

    // Polls for a fragment of the sentence first. The exact comparison after it then shows the
    // whole text if only the wording differs.
    EXPECT_TRUE(wait_until([&] {
        return state->notice.peek().value_or("").find("its sound is kept") != std::string::npos;
    })) << state->notice.peek().value_or("(no notice)");
    EXPECT_EQ(state->notice.peek().value_or(""),
              "The recording 2026-01-01 10.00.00 was stopped before its first picture, so it is no take: its sound is "
              "kept in its folder as \"sound.mov\".");
    ASSERT_TRUE(fs::is_directory(take));
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print the bytes of both movies on a
    // mismatch.
    EXPECT_TRUE(test_support::read_text(take / "sound.mov") == sound) << "the sound is kept as it was recorded";
    EXPECT_FALSE(fs::exists(take / "screen.mov"));
    // Both must hold in the same poll: no row for the take, and no selection still pointing at it.
    EXPECT_TRUE(wait_until([&] { return state->takes.peek().empty() && !state->selected.peek(); }));
    auto main = drive::query(*window, "document.querySelector('main.main').textContent");
    ASSERT_TRUE(main && main->is_string());
    EXPECT_EQ(main->get<std::string>().find("Can't open"), std::string::npos) << *main;
    // Waits, because the page may be drawn a little after the state changes.
    EXPECT_TRUE(drive::wait_for(*window, "document.querySelector('main.main').textContent.includes('Record something')"))
        << "the editor stays on the take set aside";
    takes::RECOVERS.store(false);
}
