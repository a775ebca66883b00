/*
 * Counts left and right button presses from raw events on one X connection. listen selects the
 * events and gives the opcode by which take recognises them, so it must succeed first; take then
 * drains the connection's queue on each call.
 */
#include "capture/x11/presses_linux.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace quillora_capture::x11::presses {

int listen(::Display* d) {
    int opcode = 0, event = 0, error = 0;
    if (!XQueryExtension(d, "XInputExtension", &opcode, &event, &error)) return -1;
    int major = 2, minor = 2;
    if (XIQueryVersion(d, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) return -1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    // Master devices only: each physical press then arrives once, whichever device made it.
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    if (XISelectEvents(d, DefaultRootWindow(d), &mask, 1) != Success) return -1;
    // Waits until the server has handled the selection, so presses made after the return are
    // reported.
    XSync(d, False);
    return opcode;
}

Counted take(::Display* d, int opcode) {
    Counted counted;
    // XPending doesn't wait for events, so an empty queue gives zero counts at once.
    while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        XGenericEventCookie* cookie = &e.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(d, cookie)) continue;
        if (cookie->evtype == XI_RawButtonPress) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            if (raw->detail == 1) ++counted.left;
            else if (raw->detail == 3) ++counted.right;
        }
        XFreeEventData(d, cookie);
    }
    return counted;
}

}  // namespace quillora_capture::x11::presses
