#pragma once
// The root view's loops: the library watch (publishing takes when the takes library changes,
// and "open" hand-offs from the maker's other apps) and the show-request poll that brings the
// window back for a second launch.
#include <functional>
#include <optional>
#include <string>

#include "app/window/platform.h"
#include "base/json_read.h"
#include "desktop_kit/library/store.h"
#include "ui/ui.h"

namespace quillora::views::background {

// What the library watch needs of the world, replaceable in tests.
struct LibraryServices {
    std::function<desktop_kit::library::FolderStamp()> stamp;
    std::function<void()> sync_all;
    std::function<std::optional<base::json::Value>()> take_open;  // this app's "open" hand-off
};
LibraryServices library_services();

// Every 1.5 s: publishes the takes after a change of the library folder (always on the first
// turn), then opens the path of a pending "open" hand-off with `open_take`.
void use_library_sync(ui::Callback<void(std::string)> open_take);
void use_library_sync(ui::Callback<void(std::string)> open_take, LibraryServices services);

// Every 300 ms: a second launch's show request brings the window back, de-minimised and focused.
void use_show_requests(const platform::Calls& calls);

// The reopen event: the window shown and focused.
void reopen(const platform::Calls& calls);

}  // namespace quillora::views::background
