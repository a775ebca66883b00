#pragma once
// The dialog that confirms moving a take to the Trash. It only asks; what a confirmation does
// is the root view's (`delete_take`).
#include <filesystem>
#include <functional>
#include <optional>

#include "app/window/views/window_state.h"
#include "base/result.h"
#include "ui/ui.h"

namespace quillora::views {

struct DeleteDialogProps {
    std::filesystem::path path;  // the take folder
    ui::Callback<void()> on_close;
    ui::Callback<void(std::filesystem::path)> on_confirm;
    bool operator==(const DeleteDialogProps&) const = default;
};

// A modal over the window: the take's name, what the Trash keeps, "Cancel" (Escape, the
// backdrop, "×") and "Move to Trash" (Enter). It takes the focus when it appears, and key presses
// inside it go no further.
ui::Node DeleteDialog(const DeleteDialogProps& props);

// The confirmation: closes the dialog and moves the whole folder to the Trash; then the list is
// read again and a selection that went with it passes to the newest take. A failure changes
// nothing but the notice. `trash` is the desktop's Trash; nothing else ever deletes a take.
void delete_take(const WindowState& state, ui::Signal<std::optional<Folder>> to_delete,
                 const std::function<base::Result<void>(const std::filesystem::path&)>& trash, const Folder& folder);

}  // namespace quillora::views
