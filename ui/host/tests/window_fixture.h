#pragma once
// Opening windows for the tests and waiting, always with a limit, for what they should show.
#include "ui/host/host.h"
#include "ui/host/testing/drive.h"
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace window_test {

using namespace std::chrono_literals;

inline std::shared_ptr<ui::host::Window> open_main(ui::Node root, ui::host::Options options = {},
                                                   ui::WindowSettings settings = {}) {
    if (settings.title.empty()) settings.title = "Window test";
    auto w = ui::host::open(settings, std::move(root), std::move(options));
    EXPECT_TRUE(w) << (w ? "" : w.error().text);
    if (!w) return nullptr;
    EXPECT_TRUE(ui::host::run_until([&] { return ui::host::page_ready(**w); }, ui::host::testing::page_wait))
        << "the page did not start";
    return *w;
}

// The page's text of the first element matching `selector`, or "(none)".
inline std::string text_of(ui::host::Window& w, const std::string& selector) {
    nlohmann::json sel = selector;
    auto v = ui::host::testing::query(w, "(document.querySelector(" + sel.dump() + ") || {textContent: '(none)'}).textContent");
    return v && v->is_string() ? v->get<std::string>() : "(no answer)";
}

// Runs the event loop until the page's text of `selector` is `want`.
inline bool shows(ui::host::Window& w, const std::string& selector, const std::string& want,
                  std::chrono::milliseconds limit = ui::host::testing::page_wait) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (text_of(w, selector) == want) return true;
        ui::host::run_until([] { return false; }, 20ms);
    }
    return false;
}

}  // namespace window_test
