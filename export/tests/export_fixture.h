#pragma once
// Take folders made on the spot: a recording from ffmpeg's test sources, its project document
// and, when asked, a pointer log.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/process.h"
#include "core/events.h"
#include "core/project.h"

namespace export_fixture {

struct Recording {
    uint32_t width = 320, height = 180;
    double seconds = 2;
    uint32_t fps = 30;
    bool sound = false;
    // "testsrc2" moves in every frame; "color=c=0x3050a0" is one flat colour.
    std::string picture = "testsrc2";
};

// Writes "screen.mov" into the folder; false when ffmpeg failed.
inline bool make_recording(const std::filesystem::path& take, const Recording& r) {
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const std::string length = std::to_string(r.seconds);
    base::process::Command c{.argv = {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                      r.picture + (r.picture.find('=') == std::string::npos ? "=" : ":") + "size=" + size + ":rate=" + std::to_string(r.fps) +
                                          ":duration=" + length}};
    if (r.sound)
        c.argv.insert(c.argv.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + length,
                                     "-c:a", "aac"});
    c.argv.insert(c.argv.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                                 (take / "screen.mov").string()});
    auto done = base::process::run(c);
    return done && done->ok();
}

// A plain project for the recording: flat colour background, no padding, shadow, corners,
// cursor or zooms, so the card shows the recording edge to edge.
inline quillora_core::project::Project plain_project(const Recording& r) {
    auto p = quillora_core::project::Project::create(r.width, r.height, {}, r.seconds);
    p.zooms.clear();
    p.style.background = quillora_core::project::Color{"#000000"};
    p.style.padding = 0;
    p.style.radius = 0;
    p.style.shadow = false;
    p.style.click_effect = false;
    return p;
}

inline bool make_take(const std::filesystem::path& take, const Recording& r,
                      const quillora_core::project::Project& project) {
    std::filesystem::create_directories(take);
    return make_recording(take, r) && project.save(take / "project.json").has_value();
}

}  // namespace export_fixture
