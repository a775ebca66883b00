#pragma once
// One item of the library list: what it is on the left, what a person does with it on the right.
#include <optional>
#include <string>

#include "desktop_kit/ui/library.h"

namespace desktop_kit::ui::library {

// Built by the list at every render, keyed by the item's id. Its handlers report in the list's
// error line and reload the list after every change they write.
::ui::Node library_row(const Item& item, const std::string& app, const OnOpen& on_open,
                       const ::ui::Signal<std::optional<std::string>>& error, const Items& items);

}  // namespace desktop_kit::ui::library
