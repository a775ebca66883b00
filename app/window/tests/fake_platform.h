#pragma once
// The desktop as the root view's tests see it: every call counted, the tray icon's menu
// and the hot key's press handler kept so a test can use them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/window/platform.h"

namespace window_tests {

struct FakeDesktop {
    int shown = 0, focused = 0, unminimised = 0;
    bool minimised = false;
    bool visible = true;
    std::vector<std::string> titles;
    bool with_item = true;
    std::optional<quillora::platform::StatusMenu> menu;
    std::optional<std::string> item_title;
    std::string item_tooltip;
    std::vector<std::string> entry_texts;  // every set_entry for the record entry
    bool refuse_hot_key = false;
    std::function<void()> hot_key_pressed;
    std::vector<std::filesystem::path> revealed;
    std::optional<std::string> reveal_fails;  // no file manager could show it, and why
    int quits = 0;                        // the event loop ended
    std::function<void()> quit_signal;    // SIGTERM, SIGINT or SIGHUP arriving

    quillora::platform::Calls calls() {
        quillora::platform::Calls c;
        c.show = [this] { ++shown, visible = true; };
        c.focus = [this] { ++focused; };
        c.visible = [this] { return visible; };
        c.minimised = [this] { return minimised; };
        c.unminimise = [this] { ++unminimised, minimised = false; };
        c.set_title = [this](const std::string& t) { titles.push_back(t); };
        c.status_item = [this](quillora::platform::StatusMenu m) -> std::shared_ptr<quillora::platform::StatusItem> {
            menu = std::move(m);
            if (!with_item) return nullptr;
            auto item = std::make_shared<quillora::platform::StatusItem>();
            item->set_title = [this](const std::optional<std::string>& t) { item_title = t; };
            item->set_tooltip = [this](const std::string& t) { item_tooltip = t; };
            item->set_entry = [this](const std::string& id, const std::string& text, bool) {
                if (id == "record") entry_texts.push_back(text);
            };
            return item;
        };
        c.hot_key = [this](std::function<void()> pressed)
            -> base::Result<std::shared_ptr<quillora::platform::HotKey>> {
            if (refuse_hot_key) return base::fail("Another program already uses Super+Shift+2.");
            hot_key_pressed = std::move(pressed);
            return std::shared_ptr<quillora::platform::HotKey>();
        };
        c.trash = quillora::platform::trash;
        c.reveal = [this](const std::filesystem::path& p, std::function<void(base::Error)> failed) {
            revealed.push_back(p);
            if (reveal_fails && failed) failed({*reveal_fails});
        };
        c.quit = [this] { ++quits; };
        c.on_quit_signals = [this](std::function<void()> asked) { quit_signal = std::move(asked); };
        return c;
    }
};

}  // namespace window_tests
