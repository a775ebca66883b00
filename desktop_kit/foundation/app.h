#pragma once
// The process-wide application record of the in-house library: who the application is and the
// function through which the library makes its web requests. Set once at the very start of
// the process; before that, every service that needs it does nothing and answers nothing.
#include <string_view>

#include "desktop_kit/foundation/http.h"

namespace desktop_kit::app {

struct App {
    std::string_view id;              // "quillora": user agent, web addresses, opt-out variable
    std::string_view name;            // display name
    std::string_view version;
    std::string_view telemetry_name;  // the application's folder for usage statistics
    http::Transport http;
};

// Stores the record when none is stored yet; a later call changes nothing.
void init(App app);
// The record once set, else nullptr. A single atomic load.
const App* app();

}  // namespace desktop_kit::app
