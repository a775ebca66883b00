#pragma once
// The last section of the editor's panel column: the person picks format, size, frame rate and
// captions, names the video, watches the export with a bar and Cancel, and then shows the video
// in its folder or hands it with its captions to Fennoway. ffmpeg missing brings the help.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/editor/exporting/export_job.h"
#include "app/editor/model/doc.h"
#include "app/transcribing/transcribing.h"
#include "ui/ui.h"

namespace quillora::editor::exporting {

// What the panel calls outside itself; the real ones unless a test gives others.
struct Calls {
    ExportCall export_video;
    std::function<transcribing::Outcome<std::filesystem::path>(const std::filesystem::path& video,
                                                               std::string_view title)>
        send_to_fennoway;
};
std::shared_ptr<const Calls> real_calls();

struct ExportPanelProps {
    std::filesystem::path take;
    Doc doc;  // only its project is read
    std::shared_ptr<const Calls> calls;  // none: the real ones
    // The transcript panel's change count: read so the captions choice is drawn again when a
    // transcript is made.
    std::optional<ui::Signal<unsigned>> transcript_changed = std::nullopt;
    bool operator==(const ExportPanelProps&) const = default;
};

ui::Node ExportPanel(const ExportPanelProps& props);

// The bar's width, "{}%" with the percentage in its shortest form, and the hint's whole
// percentage, ties to even.
std::string bar_width(float fraction);
std::string whole_percent(float fraction);

}  // namespace quillora::editor::exporting
