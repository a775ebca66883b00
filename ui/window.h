#pragma once
// How the window host opens the one window: plain data, read once at start.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ui {

struct Icon {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
};

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};

struct WindowSettings {
    std::string title;
    double width = 800;   // inner size in points
    double height = 600;
    std::optional<Icon> icon;
    Rgb background;       // shown before the page paints
    std::filesystem::path data_folder;  // the webview's own storage
    bool hide_on_close = false;         // closing hides the window; the program runs on
    // When set, closing the window calls this instead of hiding or destroying it.
    std::function<void()> on_close;
    // When set, Ctrl+Q in the window calls this, wherever the focus is in the page.
    std::function<void()> on_quit_key;
};

}  // namespace ui
