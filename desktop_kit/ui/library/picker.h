#pragma once
// The file picker: a modal window over the page offering the library's files that fit what the
// app wants, best first and grouped by the app that made them, with a search, and two ways to
// bring in a file from outside (a drop, or "From the disk…"), which also adds it to the library.
// The picker never hides itself: the caller removes it when `on_pick` or `on_close` is called.
#include <filesystem>
#include <vector>

#include "desktop_kit/library/pick.h"
#include "ui/callback.h"
#include "ui/node.h"

namespace desktop_kit::ui::picker {

struct FilePickerProps {
    desktop_kit::library::pick::Want want;
    ::ui::Callback<void(std::vector<std::filesystem::path>)> on_pick;
    ::ui::Callback<void()> on_close;
    bool operator==(const FilePickerProps&) const = default;
};

::ui::Node FilePicker(const FilePickerProps& props);

// The picker's own rules, shown after the library's stylesheet.
const std::string& stylesheet();

}  // namespace desktop_kit::ui::picker
