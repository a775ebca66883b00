#pragma once
// A take named in a tool's arguments: by its folder's name in the takes library, by its
// folder's absolute path, or as the take beside a video exported from it. Nothing is held open:
// each service reads the take's files again when it is called.
#include <filesystem>
#include <functional>
#include <string>

#include "base/result.h"
#include "core/events.h"
#include "core/project.h"
#include "desktop_kit/mcp/mcp.h"

namespace quillora::mcp::one_take {

using desktop_kit::mcp::Json;

struct Take {
    std::filesystem::path folder;  // held "screen.mov" and "project.json" when located

    // From the `take` argument.
    static base::Result<Take> from(const Json& arguments);
    // From the `video` argument: the take folder beside the video whose name begins its stem.
    static base::Result<Take> of_video(const Json& arguments);

    // The folder's last component, bytes that are not UTF-8 as U+FFFD.
    std::string name() const;
    // The pointer log; empty when events.json is missing or damaged.
    quillora_core::events::EventLog events() const;
    base::Result<quillora_core::project::Project> project() const;
    // The full description, or {"error", "take"} when the project can't be read.
    Json describe() const;

    // Loads the project, runs the edit and saves only when the edit accepted everything.
    using Edit = std::function<base::Result<void>(quillora_core::project::Project&)>;
    base::Result<void> change(const Edit& edit) const;
};

// The `list_takes` answer: the library's path and every take by name in reverse order, so the
// takes named by their recording time come newest first.
Json list();

// The description of a located take and its project.
Json describe(const Take& take, const quillora_core::project::Project& project);

// "screen", "16:9", "9:16" and "1:1", byte for byte.
base::Result<quillora_core::project::Aspect> aspect_of(std::string_view text);
std::string_view aspect_name(quillora_core::project::Aspect aspect);

}  // namespace quillora::mcp::one_take
