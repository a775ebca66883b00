#pragma once
// Shared steps of the screen tests: an X server per test program, and waiting for the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/testing/temp_folder.h"
#include "capture/recorder.h"
#include "capture/testing/screen.h"
#include "ui/host/testing/xvfb.h"

namespace quillora_capture::testing {

// One Xvfb for the whole test program (CTest runs each test in a program of its own).
inline bool have_screen() {
    // The X server is the test's own, also when the tests run inside a Wayland session.
    ::unsetenv("WAYLAND_DISPLAY");
    static auto display = ui::host::testing::start_xvfb();
    static bool held = display && hold_display();
    if (!display) ADD_FAILURE() << display.error().text;
    return held;
}

// The first step of a test on the X screen: where the screen can't be had, the test is skipped
// and says so (a server that couldn't start has already failed it).
#define SKIP_WITHOUT_SCREEN() \
    if (!::quillora_capture::testing::have_screen()) GTEST_SKIP() << "The test's X screen couldn't be held."

inline std::optional<Event> wait_event(const Recorder& r, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::optional<Event> e;
    test_support::eventually([&] { return (e = r.try_event()).has_value(); }, limit);
    return e;
}

inline std::string describe(const std::optional<Event>& e) {
    if (!e) return "no event";
    if (std::holds_alternative<event::Started>(*e)) return "Started";
    if (std::holds_alternative<event::Finished>(*e)) return "Finished";
    if (std::holds_alternative<event::EndedByItself>(*e)) return "EndedByItself";
    return "Failed: " + std::get<event::Failed>(*e).text;
}

// Waits until whole fragments of the movie are on disk: the first is written when the second begins.
inline bool has_fragments(const std::filesystem::path& movie) {
    return test_support::eventually(
        [&] {
            std::error_code ec;
            auto size = std::filesystem::file_size(movie, ec);
            return !ec && size > 4096;
        },
        std::chrono::seconds(30));
}

// Options for a short silent recording.
inline Options silent(Source source) {
    Options o;
    o.source = source;
    o.microphone = false;
    o.fps = 30;
    return o;
}

// A recording started by `r` into `folder`, waited for until it started.
inline ::testing::AssertionResult recording_started(const Recorder& r, const std::filesystem::path& folder,
                                                    const Options& options) {
    r.start(folder, options);
    auto started = wait_event(r);
    if (!started || !std::holds_alternative<event::Started>(*started))
        return ::testing::AssertionFailure() << describe(started);
    return ::testing::AssertionSuccess();
}

// A silent recording of `source` started by `r` into `folder`, waited for until its first whole
// fragments are on the disk.
inline ::testing::AssertionResult recording_on_disk(const Recorder& r, const std::filesystem::path& folder, Source source) {
    if (auto started = recording_started(r, folder, silent(source)); !started) return started;
    if (!has_fragments(folder / "screen.mov")) return ::testing::AssertionFailure() << "no whole fragments on the disk";
    return ::testing::AssertionSuccess();
}

}  // namespace quillora_capture::testing
