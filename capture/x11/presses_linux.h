#pragma once
// Button presses as the X server saw them, however short: XInput2 raw events on the root window.
// Polling the button state misses a press and release that fall between two samples (a tap on a
// touchpad, a synthetic click), so the pointer reader counts these instead.
struct _XDisplay;

namespace quillora_capture::x11::presses {

struct Counted {
    int left = 0, right = 0;
};

// Asks for raw button presses of every pointer on the connection; the extension's opcode, or
// none where the server has no XInput 2.2.
int listen(_XDisplay* display);
// The presses that arrived since the last call; events of other kinds are dropped.
Counted take(_XDisplay* display, int opcode);

}  // namespace quillora_capture::x11::presses
