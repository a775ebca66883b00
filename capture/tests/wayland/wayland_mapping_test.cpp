// Which desktop the application runs on, and where a picked area lies in the desktop's stream.
#include <gtest/gtest.h>

#include "capture/desktop.h"
#include "capture/wayland/session.h"

namespace quillora_capture {
namespace {

TEST(Desktop, WaylandIsWhereGtkWouldRunOnIt) {
    using desktop::Kind;
    struct Case {
        std::optional<std::string_view> wayland_display, gdk_backend;
        Kind kind;
    } cases[] = {
        {std::nullopt, std::nullopt, Kind::X11},
        {"", std::nullopt, Kind::X11},
        {"wayland-0", std::nullopt, Kind::Wayland},
        {"wayland-0", "", Kind::Wayland},
        {"wayland-0", "x11", Kind::X11},
        {"wayland-0", "wayland", Kind::Wayland},
        {"wayland-0", "wayland,x11", Kind::Wayland},
        {"wayland-0", "x11,wayland", Kind::X11},
        {"wayland-0", "*", Kind::Wayland},
        {std::nullopt, "wayland", Kind::X11},
    };
    for (const auto& c : cases)
        EXPECT_EQ(desktop::kind_from(c.wayland_display, c.gdk_backend), c.kind)
            << c.wayland_display.value_or("(unset)") << " / " << c.gdk_backend.value_or("(unset)");
}

TEST(WaylandMapping, AnAreaIsTheMonitorStreamCroppedInItsPixels) {
    using wayland::Mapping;
    // A whole monitor at 1:1.
    EXPECT_EQ(*wayland::map(std::pair{0, 0}, std::pair{1920, 1080}, 1920, 1080, std::nullopt),
              (Mapping{0, 0, 1, 0, 0, 1920, 1080}));
    // The desktop's points at scale 2: the area's points become twice as many pixels.
    EXPECT_EQ(*wayland::map(std::pair{0, 0}, std::pair{1512, 982}, 3024, 1964, Area{100, 50, 200, 100}),
              (Mapping{0, 0, 2, 200, 100, 400, 200}));
    // A monitor right of the first: the area is taken from the stream's own origin.
    EXPECT_EQ(*wayland::map(std::pair{1920, 0}, std::pair{1280, 1024}, 1280, 1024, Area{2000, 24, 320, 200}),
              (Mapping{1920, 0, 1, 80, 24, 320, 200}));
    // Half off the monitor: clipped to it.
    EXPECT_EQ(*wayland::map(std::nullopt, std::nullopt, 1920, 1080, Area{1800, 1000, 400, 300}),
              (Mapping{0, 0, 1, 1800, 1000, 120, 80}));
    auto small = wayland::map(std::nullopt, std::nullopt, 1920, 1080, Area{1910, 0, 100, 100});
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error().text, "The area is too small to record.");
}

}  // namespace
}  // namespace quillora_capture
