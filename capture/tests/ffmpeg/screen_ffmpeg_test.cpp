// Whether ffmpeg can grab the screen is asked of ffmpeg itself: only its answer that it can't
// refuses a recording.
#include <gtest/gtest.h>

#include "base/testing/fake_programs.h"
#include "capture/ffmpeg/screen_ffmpeg.h"

namespace {

TEST(ScreenFfmpeg, OnlyAListWithoutTheGrabRefuses) {
    struct Case {
        const char* name;
        const char* script;  // what the stand-in ffmpeg does when asked for its devices
        bool found;
    };
    const Case cases[] = {
        {"lists the grab", "echo ' D  x11grab         X11 screen capture, using XCB'", true},
        {"lists no grab", "echo ' D  lavfi           Libavfilter virtual input device'", false},
        {"fails", "echo 'broken' >&2; exit 1", false},
        // As the run a loaded machine cut short ends: no answer either way.
        {"is killed while asked", "kill -KILL $$", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::FakePrograms fakes;
        const auto program = fakes.add("ffmpeg", c.script);
        auto found = quillora_capture::ffmpeg::screen_ffmpeg();
        EXPECT_EQ(found.has_value(), c.found);
        if (found) EXPECT_EQ(*found, program);
    }
}

}  // namespace
