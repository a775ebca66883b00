#pragma once
// The dialog that confirms moving a take to the Trash. Stand-in until the dialog exists: it
// names the take and only closes.
#include <filesystem>

#include "ui/ui.h"

namespace quillora::views {

struct DeleteDialogProps {
    std::filesystem::path folder;
    ui::Callback<void()> on_close;
    ui::Callback<void()> on_confirm;
    bool operator==(const DeleteDialogProps&) const = default;
};

inline ui::Node DeleteDialog(const DeleteDialogProps& props) {
    using namespace ui;
    return div(cls("modal-backdrop"), on_click([on_close = props.on_close] { on_close(); }),
               div(cls("modal"), div(cls("modal-head"), h2("Move to Trash")),
                   div(cls("modal-body"), p(cls("delete-name"), props.folder.filename().string()))));
}

}  // namespace quillora::views
