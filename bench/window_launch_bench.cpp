// From starting the executable to its first painted page under Xvfb: the time until the record
// button's red shows on the screen. Five launches, each with fresh folders: into an empty takes
// library, then into one holding 100 leftovers whose "screen.mov" is no video (the recovery of
// killed recordings tries each of them once, after the window shows).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/process.h"
#include "ui/host/testing/xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The record button sits at the right end of the toolbar, 62 px from the window's top.
bool record_button_painted(Display* d) {
    XImage* image = XGetImage(d, DefaultRootWindow(d), 1160, 50, 100, 24, AllPlanes, ZPixmap);
    if (!image) return false;
    int red = 0;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (r > 200 && g < 100 && b < 100) ++red;
        }
    XDestroyImage(image);
    return red > 200;
}

}  // namespace

int main(int argc, char** argv) {
    std::string exe = argc > 1 ? argv[1] : (fs::path(argv[0]).parent_path().parent_path() / "app" / "quillora").string();
    auto display = ui::host::testing::start_xvfb();
    if (!display) {
        std::fprintf(stderr, "%s\n", display.error().text.c_str());
        return 1;
    }
    Display* d = XOpenDisplay(nullptr);
    for (int leftovers : {0, 100}) {
        std::vector<double> seconds;
        for (int run = 0; run < 5; ++run) {
            std::string pattern = (fs::temp_directory_path() / "quillora-launch-XXXXXX").string();
            fs::path root = mkdtemp(pattern.data());
            for (int i = 0; i < leftovers; ++i) {
                fs::path take = root / "takes" / ("Leftover " + std::to_string(i));
                fs::create_directories(take);
                std::FILE* f = std::fopen((take / "screen.mov").c_str(), "wb");
                if (f) std::fclose(f);
            }
            base::process::Command c;
            c.argv = {exe};
            c.env = {{"HOME", root.string()}, {"XDG_CONFIG_HOME", (root / "config").string()},
                     {"QUILLORA_LIBRARY", (root / "takes").string()}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                     {"DISABLE_UPDATE_CHECK", "1"}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt}};
            auto start = Clock::now();
            auto child = base::process::spawn(c);
            if (!child) {
                std::fprintf(stderr, "%s\n", child.error().text.c_str());
                return 1;
            }
            while (!record_button_painted(d) && Clock::now() - start < std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            base::process::kill(*child);
            (void)base::process::wait(*child);
            // Wait for the window to leave the screen before the next launch.
            while (record_button_painted(d)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        double worst = 0, sum = 0;
        for (double s : seconds) worst = std::max(worst, s), sum += s;
        std::printf("launch to the first painted page with %d leftovers: mean %.3f s, worst %.3f s over %zu launches\n",
                    leftovers, sum / seconds.size(), worst, seconds.size());
    }
    XCloseDisplay(d);
    return 0;
}
