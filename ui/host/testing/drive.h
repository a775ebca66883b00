#pragma once
// Driving a window as a person would: real pointer and key events through the X server's test
// extension, questions to the page, and pictures of the screen.
#include "base/result.h"
#include "ui/host/host.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ui::host::testing {

// How long a test waits for what a window should do: a page to answer, a frame to reach the
// screen, media to load or seek. On a machine loaded by other work these take many times their
// usual second, and a wait that holds returns as soon as it does; a shorter limit is only for
// what must not happen.
inline constexpr std::chrono::milliseconds page_wait = std::chrono::seconds(60);

// The value of a JavaScript expression in the window's page, as JSON (null for undefined); a
// promise is awaited.
base::Result<nlohmann::json> query(Window& w, const std::string& expression, std::chrono::milliseconds limit = page_wait);

// Waits (running the event loop) until the expression is true in the page.
bool wait_for(Window& w, const std::string& expression, std::chrono::milliseconds limit = page_wait);

// The centre of the first element matching `selector`, in screen pixels.
base::Result<Point> centre_of(Window& w, const std::string& selector);

// The pointer moved to a point of the screen, and the left button pressed or released there.
base::Result<void> move_pointer(Point at);
base::Result<void> left_button(bool down);

// A left click at the element's centre through the X server.
base::Result<void> click(Window& w, const std::string& selector);
// A left click at a point of the page (CSS pixels from its top-left corner), for places no
// element's centre reaches.
base::Result<void> click_at(Window& w, Point in_page);
// A key by its X name held down or let go, for chords and keys held long.
base::Result<void> key_down(const std::string& key);
base::Result<void> key_up(const std::string& key);
// Presses and releases a key by its X name ("Escape", "Return", "a").
base::Result<void> press(const std::string& key);
// Presses a key by its X name with Control and, when asked, Shift held, as a shortcut is typed.
base::Result<void> chord(const std::string& key, bool control, bool shift);
// Presses the left button at `from`, moves in `steps` even steps to `to`, and releases it there
// (screen pixels).
base::Result<void> drag(Point from, Point to, int steps = 8);

// Types ASCII letters, digits and spaces.
base::Result<void> type(const std::string& text);

// The text on the desktop's clipboard (CLIPBOARD), asked of its owner through the X server as
// another program would; the event loop runs meanwhile, so this process may be the owner.
base::Result<std::string> clipboard_text(std::chrono::milliseconds limit = page_wait);

using Colour = std::array<uint8_t, 3>;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom
    Colour at(int x, int y) const;
};

// A rectangle of the window's inner area, in the pixels of its pictures.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The colour most of the area's pixels show (the part inside the picture). Glyphs, borders and
// smoothed edges cover a minority of any box a person reads, so this is the box's own fill
// whatever fonts the machine draws its text with; one pixel inside the box may be a letter.
Colour dominant_colour(const Picture& picture, Area area);

// The border box of the first element matching `selector`.
base::Result<Area> area_of(Window& w, const std::string& selector);

// "rgb(24, 24, 27)", for messages.
std::string text_of(Colour c);

// The system appearance as GTK gives it to the webview: the default settings' dark preference
// (unset under Xvfb, which reads as light).
void prefer_dark(bool on);

// The text of the tooltip the window shows now, if any.
std::optional<std::string> tooltip_shown();

// Asks the window to close as its title bar's close button does.
void request_close(Window& w);

// Minimises the window as a window manager would (the tests' X server runs none): the window
// is unmapped behind GTK's back, which GTK takes for a minimised window.
void minimise_as_window_manager(Window& w);

// What the display shows of the window's inner area, saved as a PNG.
base::Result<Picture> screenshot(Window& w, const std::filesystem::path& png);

// A frame reaches the screen a while after the page changed, later on a busy machine: shoots
// (saving `png`) until `shows` holds of the picture or the limit passes, and answers the last one.
base::Result<Picture> screenshot_until(Window& w, const std::filesystem::path& png,
                                       const std::function<bool(const Picture&)>& shows,
                                       std::chrono::milliseconds limit = page_wait);

// Shoots until most of the first element matching `selector` shows `colour`, and answers that
// picture, or an error naming the colour shown last.
base::Result<Picture> screenshot_showing(Window& w, const std::filesystem::path& png, const std::string& selector,
                                         Colour colour, std::chrono::milliseconds limit = page_wait);

}  // namespace ui::host::testing
