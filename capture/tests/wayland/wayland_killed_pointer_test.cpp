// A Wayland take whose recording process is killed, recovered as the next launch recovers it:
// the recovered pointer keeps to the picture, although the picture's first frame came well after
// the moment the recording planned as its time 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <thread>

#include "app/shell/take_recovery.h"
#include "base/process.h"
#include "base/testing/temp_folder.h"
#include "capture/desktop.h"
#include "capture/pointer_journal.h"
#include "capture/testing/screen.h"
#include "capture/testing/wayland_desktop.h"
#include "core/events.h"

namespace quillora_capture::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

base::Result<fs::path> path_ffmpeg() {
    auto found = base::process::find_program("ffmpeg");
    if (!found) return base::fail("There is no ffmpeg on PATH.");
    return *found;
}

// Where the picture flips: the times its brightness crosses halfway between the client's colours
// and white, read at 30 steps a second.
std::vector<double> flips_in(const std::vector<double>& levels) {
    std::vector<double> flips;
    if (levels.empty()) return flips;
    const auto [least, most] = std::ranges::minmax(levels);
    const double middle = (least + most) / 2;
    for (size_t n = 1; n < levels.size(); ++n)
        if ((levels[n - 1] < middle) != (levels[n] < middle)) flips.push_back(double(n) / 30);
    return flips;
}

// The places the pointer jumps to, in the monitor's points, far apart and off its middle where
// it stands first.
constexpr std::array<std::pair<double, double>, 6> places = {
    {{200, 200}, {1700, 900}, {200, 900}, {1700, 200}, {960, 900}, {200, 540}}};

// Each jump comes just after the whole screen was asked to flip between the client's colours and
// white, so the picture shows when it was made: the cursor logged at the jump's place must come
// by the time the picture flips, and with it at most jumps. A loaded desktop was seen to draw a
// flip up to two seconds after it moved the pointer, so the cursor may come well before; a log
// that kept the time 0 planned before the first frame has it about a second after.
TEST(WaylandGnomeShell, AKilledTakesRecoveredPointerKeepsToItsPicture) {
    if (!base::process::find_program("gnome-shell")) GTEST_SKIP() << "There is no gnome-shell here to record.";
    desktop::tell(desktop::Kind::Wayland);
    test_support::TempFolder runtime, take;
    auto desktop = start_wayland_desktop(runtime.path / "run", {.gnome_shell = true});
    ASSERT_TRUE(desktop) << desktop.error().text;
    ASSERT_TRUE(show_halves(*desktop));
    // The client's first white is slow to draw; a flip there and back before the take.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(flip_picture(*desktop));
        std::this_thread::sleep_for(1s);
    }
    ASSERT_TRUE(move_pointer(*desktop, 960, 540));
    auto recording = start_recording_process(*desktop, take.path);
    ASSERT_TRUE(recording) << recording.error().text;
    // "started" comes after the first frame: every jump is made within the picture.
    const auto started = std::chrono::steady_clock::now();
    for (size_t i = 0; i < places.size(); ++i) {
        std::this_thread::sleep_until(started + 800ms + i * 1s);
        ASSERT_TRUE(flip_picture(*desktop));
        ASSERT_TRUE(move_pointer(*desktop, places[i].first, places[i].second));
    }
    // A loaded machine encodes seconds behind: the kill comes once the movie on the disk shows
    // every flip, and a second on for the pointer's working file, written twice a second.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
        auto written = brightness(take / "screen.mov", 30);
        if (written && flips_in(*written).size() >= places.size()) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the movie never showed every flip";
        std::this_thread::sleep_for(500ms);
    }
    std::this_thread::sleep_for(1s);
    ::kill(recording->pid, SIGKILL);
    (void)base::process::wait(*recording);
    ASSERT_TRUE(fs::exists(take / pointer_journal::file_name)) << "the pointer was written as it came";

    auto recovered = quillora::takes::recover(take.path, path_ffmpeg);
    ASSERT_TRUE(recovered && *recovered) << (recovered ? "held" : recovered.error().text);
    auto log = quillora_core::events::load(take / "events.json");
    ASSERT_TRUE(log) << log.error().text;
    EXPECT_TRUE(log->clicks.empty());
    auto levels = brightness(take / "screen.mov", 30);
    ASSERT_TRUE(levels) << levels.error().text;
    ASSERT_FALSE(levels->empty());

    const auto flips = flips_in(*levels);
    // The cursor's arrival at each place.
    std::vector<double> jumps;
    for (const auto& [x, y] : places) {
        const double after = jumps.empty() ? 0 : jumps.back();
        auto at = std::ranges::find_if(log->cursor, [&](const quillora_core::events::CursorSample& c) {
            return c.t >= after && std::abs(c.x * 1920 - x) < 20 && std::abs(c.y * 1080 - y) < 20;
        });
        if (at == log->cursor.end()) break;
        jumps.push_back(at->t);
    }
    std::string told;
    for (double f : flips) told += " " + std::to_string(f);
    ASSERT_EQ(flips.size(), places.size()) << "the picture flipped at each jump, and only then: at" << told;
    std::string logged;
    for (const auto& c : log->cursor)
        logged += " " + std::to_string(int(c.x * 1920)) + "," + std::to_string(int(c.y * 1080)) + "@" + std::to_string(c.t);
    ASSERT_EQ(jumps.size(), places.size()) << "the cursor logged at each place; logged:" << logged;
    size_t with = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        const double late = jumps[i] - flips[i];
        std::printf("jump %zu: the picture flips at %.3f s, the cursor comes at %.3f s (%+.3f)\n", i, flips[i], jumps[i], late);
        // The pointer's sampler, too, was seen a third of a second behind the picture.
        EXPECT_LE(late, 0.5) << "the cursor came after the picture showed jump " << i;
        if (std::abs(late) <= 0.25) ++with;
    }
    // Where the desktop kept pace, the picture flips with the cursor.
    EXPECT_GE(2 * with, places.size()) << "the cursor came with its picture at only " << with << " jumps";
}

}  // namespace
}  // namespace quillora_capture::testing
