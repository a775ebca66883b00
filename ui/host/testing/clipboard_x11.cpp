// The clipboard read as another program reads it: a selection request through the X server.
#include "ui/host/testing/drive.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace ui::host::testing {

base::Result<std::string> clipboard_text(std::chrono::milliseconds limit) {
    std::unique_ptr<Display, int (*)(Display*)> d(XOpenDisplay(nullptr), XCloseDisplay);
    if (!d) return base::fail("Can't reach the X server.");
    Display* dpy = d.get();
    // Never mapped: it only gives the owner a window to put the text on and to send the notice to.
    const ::Window requestor = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Atom into = XInternAtom(dpy, "QUILLORA_CLIPBOARD_TEST", False);
    // Asks the owner to put the selection, as UTF8_STRING, into the `into` property of the
    // requestor; a SelectionNotify event then tells the outcome.
    XConvertSelection(dpy, clipboard, utf8, into, requestor, CurrentTime);
    XFlush(dpy);

    // Stays empty until a notice is handled, which tells running out of time from a refusal.
    std::optional<base::Result<std::string>> answer;
    run_until(
        [&] {
            XEvent e;
            while (XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &e)) {
                // No property means no text was handed over: there is no owner, or it refused this
                // target.
                if (e.xselection.property == None) {
                    answer = base::fail("Nobody holds the clipboard.");
                    return true;
                }
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                // The length counts 32-bit units, so 1 << 24 asks for up to 64 MiB; True deletes
                // the property once it is read to its end.
                XGetWindowProperty(dpy, requestor, into, 0, 1 << 24, True, AnyPropertyType, &type, &format, &items,
                                   &after, &data);
                std::string text(reinterpret_cast<const char*>(data), data ? items : 0);
                if (data) XFree(data);
                answer = text;
                return true;
            }
            return false;
        },
        limit);
    XDestroyWindow(dpy, requestor);
    if (!answer) return base::fail("The clipboard's owner didn't answer.");
    return *answer;
}

}  // namespace ui::host::testing
