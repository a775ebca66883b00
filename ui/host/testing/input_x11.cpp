// Pointer and keys through the X server's test extension: the events reach the window exactly
// as a person's would.
#include "ui/host/testing/drive.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <thread>

namespace ui::host::testing {

namespace {
// A connection of our own, apart from GTK's; opened for the display the test started.
Display* connection() {
    // The connection opens on the first call and lasts as long as the process, so DISPLAY must
    // already name the test's server by then. The outcome is kept either way: after a failed open,
    // later calls get null again and their callers report it.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// Lets GTK read what the server sent without blocking the test for long.
void settle() { run_until([] { return false; }, std::chrono::milliseconds(30)); }

// Takes an X keysym name such as "Escape" or "space", not a character. The modifiers go down
// before the key and come up after it in reverse order, so the whole stroke happens while they are
// held. An unknown name fails before anything is sent, which leaves no key stuck down.
base::Result<void> key(const std::string& name, bool shift, bool control = false) {
    Display* d = connection();
    if (!d) return base::fail("Can't reach the X server.");
    KeySym sym = XStringToKeysym(name.c_str());
    // A key code stands for a key on the keyboard, not for the sign it prints: "a" and "A" share
    // one, which is why shift is sent as a key of its own. Zero is never a real code, so it can
    // mean "none".
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return base::fail("The key \"" + name + "\" has no key code.");
    KeyCode shift_code = XKeysymToKeycode(d, XK_Shift_L);
    KeyCode control_code = XKeysymToKeycode(d, XK_Control_L);
    if (control) XTestFakeKeyEvent(d, control_code, True, 0);
    if (shift) XTestFakeKeyEvent(d, shift_code, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shift) XTestFakeKeyEvent(d, shift_code, False, 0);
    if (control) XTestFakeKeyEvent(d, control_code, False, 0);
    XFlush(d);
    settle();
    return {};
}

// A left click at a point of the screen, after moving the pointer there.
base::Result<void> click_screen(Point at) {
    Display* d = connection();
    if (!d) return base::fail("Can't reach the X server.");
    XTestFakeMotionEvent(d, -1, static_cast<int>(at.x), static_cast<int>(at.y), 0);
    // Xlib only queues the requests. Without the flush they could still sit in our buffer while
    // settle() waits for GTK to see them.
    XFlush(d);
    settle();
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    settle();
    return {};
}
}  // namespace

base::Result<void> click(Window& w, const std::string& selector) { return click_screen(TRY(centre_of(w, selector))); }

// Takes page units from the page's top left corner, while the origin is already in screen pixels,
// so only the offset is scaled: origin 100, x 10 and scale 2 give 120.
base::Result<void> click_at(Window& w, Point in_page) {
    auto origin = inner_position(w);
    if (!origin) return base::fail("The window is not on the screen.");
    double scale = scale_factor(w);
    return click_screen(Point{origin->x + in_page.x * scale, origin->y + in_page.y * scale});
}

base::Result<void> move_pointer(Point at) {
    Display* d = connection();
    if (!d) return base::fail("Can't reach the X server.");
    XTestFakeMotionEvent(d, -1, static_cast<int>(at.x), static_cast<int>(at.y), 0);
    XFlush(d);
    settle();
    return {};
}

// The button stays down on the server until a second call with false, so the calls belong in
// pairs.
base::Result<void> left_button(bool down) {
    Display* d = connection();
    if (!d) return base::fail("Can't reach the X server.");
    XTestFakeButtonEvent(d, 1, down ? True : False, 0);
    XFlush(d);
    settle();
    return {};
}

base::Result<void> press(const std::string& name) { return key(name, false); }

namespace {
base::Result<void> key_event(const std::string& name, bool down) {
    Display* d = connection();
    if (!d) return base::fail("Can't reach the X server.");
    KeySym sym = XStringToKeysym(name.c_str());
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) return base::fail("The key \"" + name + "\" has no key code.");
    XTestFakeKeyEvent(d, code, down ? True : False, 0);
    XFlush(d);
    settle();
    return {};
}
}  // namespace

base::Result<void> key_down(const std::string& name) { return key_event(name, true); }
base::Result<void> key_up(const std::string& name) { return key_event(name, false); }

// The two flags swap places here: key() takes shift first, then control.
base::Result<void> chord(const std::string& name, bool control, bool shift) { return key(name, shift, control); }

// Each move is flushed and settled by itself, so the page can follow the path instead of seeing
// one jump. With steps at 0 the loop is skipped and the button is released at the starting point.
base::Result<void> drag(Point from, Point to, int steps) {
    Display* d = connection();
    if (!d) return base::fail("Can't reach the X server.");
    XTestFakeMotionEvent(d, -1, static_cast<int>(from.x), static_cast<int>(from.y), 0);
    XFlush(d);
    settle();
    XTestFakeButtonEvent(d, 1, True, 0);
    XFlush(d);
    settle();
    for (int i = 1; i <= steps; ++i) {
        // Counting from 1 makes the last fraction exactly 1, so the drag ends on the target: from
        // 0 to 100 in 4 steps visits 25, 50, 75 and 100.
        const double f = static_cast<double>(i) / steps;
        XTestFakeMotionEvent(d, -1, static_cast<int>(from.x + (to.x - from.x) * f), static_cast<int>(from.y + (to.y - from.y) * f), 0);
        XFlush(d);
        settle();
    }
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    settle();
    return {};
}

base::Result<void> type(const std::string& text) {
    for (char c : text) {
        // A letter or digit is its own keysym name, but a space is not. Other signs with longer
        // names, such as "." (period), make key() fail, with the characters before them already
        // typed.
        std::string name = c == ' ' ? "space" : std::string(1, c);
        bool upper = c >= 'A' && c <= 'Z';
        if (upper) name = std::string(1, static_cast<char>(c - 'A' + 'a'));
        TRY_VOID(key(name, upper));
    }
    return {};
}

}  // namespace ui::host::testing
