#pragma once
// One item of the library list: what it is on the left, what a person does with it on the right.
#include <optional>
#include <string>

#include "desktop_kit/ui/library/library.h"

namespace desktop_kit::ui::library {

struct LibraryRowProps {
    Item item;  // a copy as the list showed it
    std::string app;
    OnOpen on_open;
    ::ui::Signal<std::optional<std::string>> error;  // the list's error line
    Items items;
    bool operator==(const LibraryRowProps&) const = default;
};

// Keyed by the item's id; renders again only when its item changed. Its handlers report in the
// list's error line and reload the list after every change they write.
::ui::Node LibraryRow(const LibraryRowProps& props);

}  // namespace desktop_kit::ui::library
