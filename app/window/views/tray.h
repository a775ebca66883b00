#pragma once
// The tray icon: a record entry that follows the recording state, "Show Quillora",
// a separator and Quit; while a recording runs its title shows the countdown, the time or
// "saving", and who started it when an assistant did.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/window/platform.h"
#include "app/window/views/status.h"

namespace quillora::views::tray {

struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};

// What one state shows.
struct Texts {
    std::optional<std::string> title;
    std::string record;
    bool enabled = true;
    std::string tooltip;
    bool operator==(const Texts&) const = default;
};

Texts texts(const Status& status, const std::optional<std::string>& started_by, ui::Instant now);

struct Tray {
    std::shared_ptr<platform::StatusItem> icon;  // none without a panel for it
    MenuItem record{"record", "Start Recording"};
    MenuItem show{"show", "Show Quillora"};
    // What the panel shows now: the flow updates every 100 ms, the panel only on a change.
    std::optional<Texts> shown;

    // Made once by the root view; menu events go to `on_entry` with the item's id, Quit to
    // `on_quit`.
    static Tray create(const platform::Calls& calls, std::function<void(const std::string& id)> on_entry,
                       std::function<void()> on_reopen, std::function<void()> on_quit = {});
    // At every turn of the recording flow, with the runtime's clock.
    void update(const Status& status, const std::optional<std::string>& started_by);
    void update(const Status& status, const std::optional<std::string>& started_by, ui::Instant now);
};

}  // namespace quillora::views::tray
