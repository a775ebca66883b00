// A program for the capture tests, run as a child so its windows aren't the test's own.
//   capture_test_picture window X Y W H TITLE CLASS
//     Opens a window and obeys lines on its input: "black", "white", "red" fill it and answer
//     "<colour> <monotonic ns>" once the X server has drawn it; "noise" fills it with new random
//     pixels ~30 times a second until the next line; "framed L R T B" marks borders of those
//     widths as invisible (_GTK_FRAME_EXTENTS), fills them black and the rest red. Answers
//     "ready <window id>" when shown.
//   capture_test_picture record FOLDER X Y W H
//   capture_test_picture record-sound FOLDER X Y W H  (with the microphone and the computer's sound)
//     Records that area with the capture engine, answers "started" at the first frame and then
//     waits to be killed.
//   capture_test_picture record-wayland FOLDER
//     Records the Wayland desktop's display alike, through its screen sharing.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "capture/desktop.h"
#include "capture/recorder.h"

namespace {

long long monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int window_mode(char** argv) {
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    unsigned w = std::atoi(argv[4]), h = std::atoi(argv[5]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    int screen = DefaultScreen(d);
    Window win = XCreateSimpleWindow(d, RootWindow(d, screen), x, y, w, h, 0, 0, BlackPixel(d, screen));
    XSizeHints hints{};
    hints.flags = PPosition | USPosition | PSize;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(d, win, &hints);
    XStoreName(d, win, argv[6]);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<unsigned char*>(argv[6]), int(std::strlen(argv[6])));
    XClassHint cls{argv[7], argv[7]};
    XSetClassHint(d, win, &cls);
    long pid = getpid();
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSelectInput(d, win, ExposureMask | StructureNotifyMask);
    XMapWindow(d, win);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }
    // A window manager may have placed it elsewhere; put it where it was asked to be.
    XMoveWindow(d, win, x, y);
    XSync(d, False);
    GC gc = XCreateGC(d, win, 0, nullptr);
    auto fill = [&](unsigned long pixel) {
        XSetForeground(d, gc, pixel);
        XFillRectangle(d, win, gc, 0, 0, w, h);
        XSync(d, False);
    };
    fill(0);
    std::printf("ready %lu\n", static_cast<unsigned long>(win));
    std::fflush(stdout);

    std::mt19937 random(7);
    std::vector<uint32_t> pixels(size_t(w) * h);
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), w, h, 32, 0);
    bool noise = false;
    std::string line;
    for (;;) {
        pollfd p{0, POLLIN, 0};
        int ready = ::poll(&p, 1, noise ? 30 : 1000);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
        }
        if (ready == 0) {
            if (noise) {
                for (auto& px : pixels) px = random();
                XPutImage(d, win, gc, image, 0, 0, 0, 0, w, h);
                XSync(d, False);
            }
            continue;
        }
        char c;
        if (::read(0, &c, 1) != 1) break;
        if (c != '\n') {
            line += c;
            continue;
        }
        noise = line == "noise";
        long borders[4] = {};
        if (std::sscanf(line.c_str(), "framed %ld %ld %ld %ld", &borders[0], &borders[1], &borders[2], &borders[3]) == 4) {
            XChangeProperty(d, win, XInternAtom(d, "_GTK_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(borders), 4);
            fill(0);
            XSetForeground(d, gc, 0xff0000);
            XFillRectangle(d, win, gc, int(borders[0]), int(borders[2]), unsigned(w - borders[0] - borders[1]),
                           unsigned(h - borders[2] - borders[3]));
            XSync(d, False);
        } else if (!noise) {
            fill(line == "white" ? 0xffffff : line == "red" ? 0xff0000 : 0);
        }
        std::printf("%s %lld\n", line.c_str(), monotonic_ns());
        std::fflush(stdout);
        line.clear();
    }
    image->data = nullptr;
    XDestroyImage(image);
    XCloseDisplay(d);
    return 0;
}

int record_mode(const char* folder, quillora_capture::Options options) {
    using namespace quillora_capture;
    auto recorder = Recorder::spawn();
    options.fps = 30;
    recorder.start(folder, options);
    for (;;) {
        if (auto e = recorder.try_event()) {
            if (std::holds_alternative<event::Started>(*e)) std::printf("started\n");
            else if (auto* f = std::get_if<event::Failed>(&*e)) std::printf("failed %s\n", f->text.c_str());
            std::fflush(stdout);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "window") return window_mode(argv);
    if (argc == 7 && (std::string(argv[1]) == "record" || std::string(argv[1]) == "record-sound")) {
        const bool sound = std::string(argv[1]) == "record-sound";
        quillora_capture::Options options;
        options.microphone = sound;
        options.system_audio = sound;
        options.source = quillora_capture::Area{std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), std::atof(argv[6])};
        return record_mode(argv[2], options);
    }
    if (argc == 3 && std::string(argv[1]) == "record-wayland") {
        quillora_capture::desktop::tell(quillora_capture::desktop::Kind::Wayland);
        quillora_capture::Options options;
        options.microphone = false;
        options.source = quillora_capture::source::UnderPointer{};
        return record_mode(argv[2], options);
    }
    std::fprintf(stderr, "usage: capture_test_picture window X Y W H TITLE CLASS | record[-sound] FOLDER X Y W H | record-wayland FOLDER\n");
    return 2;
}
