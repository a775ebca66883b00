#pragma once
// "Export as": the person confirms or types the video's name before an export starts. The name
// is cleaned as it is typed; a name already used beside the take folder asks before it is
// replaced. Keys pressed in the dialog never reach the editor.
#include <filesystem>
#include <string>

#include "export/job/settings.h"
#include "ui/ui.h"

namespace quillora::editor::exporting {

struct ExportDialogProps {
    std::filesystem::path take;
    std::string proposed;
    quillora_export::Format format = quillora_export::Format::Mp4;
    ui::Callback<void()> on_close;                // left without exporting
    ui::Callback<void(std::string)> on_confirm;  // the cleaned name, never empty; once per confirmation
    bool operator==(const ExportDialogProps&) const = default;
};

ui::Node ExportDialog(const ExportDialogProps& props);

// Whether something (a file, a folder, a link to either) is at the export path of that name.
bool name_taken(const std::filesystem::path& take, const std::string& cleaned, quillora_export::Format format);

}  // namespace quillora::editor::exporting
