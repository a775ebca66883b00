#include "app/mcp/one_take.h"

#include <system_error>

#include "app/mcp/args.h"
#include "app/shell/takes.h"
#include "base/files.h"
#include "base/text.h"
#include "export/common/paths.h"

namespace quillora::mcp::one_take {
namespace fs = std::filesystem;
using quillora_core::project::Project;
using quillora_export::paths::text_of;

namespace {

// The folder named by the trimmed argument `shown`, which the messages repeat.
base::Result<Take> at(const fs::path& folder, const std::string& shown) {
    if (!base::files::is_file(folder / "screen.mov")) return base::fail("no take " + shown + " (list_takes gives them)");
    if (!base::files::is_file(folder / "project.json")) return base::fail(shown + " has no project yet: open it once in Quillora");
    return Take{folder};
}

}  // namespace

base::Result<Take> Take::from(const Json& arguments) {
    auto given = args::text(arguments, "take");
    std::string shown = given ? std::string(base::text::trim(*given)) : "";
    if (shown.empty()) return base::fail("take is required");
    // The system reads a path only up to a NUL, so another folder than the one named would be
    // used.
    if (shown.find('\0') != std::string::npos) return base::fail("no take " + shown + " (list_takes gives them)");
    // A folder named with trailing separators has an empty file name, and the take's name,
    // its exports and its hand-off all come from that name.
    std::string_view named = shown;
    while (named.size() > 1 && named.back() == '/') named.remove_suffix(1);
    fs::path folder = named.front() == '/' ? fs::path(named) : takes::library() / fs::path(named);
    return at(folder, shown);
}

base::Result<Take> Take::of_video(const Json& arguments) {
    auto given = args::text(arguments, "video");
    std::string shown = given ? std::string(base::text::trim(*given)) : "";
    if (shown.empty()) return base::fail("give take or video");
    const std::string not_beside = "no take beside " + shown + " that it was exported from";
    if (shown.find('\0') != std::string::npos) return base::fail(not_beside);

    const fs::path video(shown);
    if (!video.has_relative_path()) return base::fail("video is an absolute path");
    const std::string stem = text_of(video.filename().stem());
    const fs::path parent = video.parent_path();

    std::error_code ec;
    fs::directory_iterator it(parent, ec);
    if (ec) return base::fail(text_of(parent) + ": " + ec.message());
    fs::path best;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& candidate = it->path();
        if (!base::files::is_file(candidate / "screen.mov")) continue;
        const std::string name = text_of(candidate.filename());
        bool matches = stem == name || (stem.starts_with(name) && stem.size() > name.size() && stem[name.size()] == ' ');
        if (matches && candidate.native().size() > best.native().size()) best = candidate;
    }
    if (best.empty()) return base::fail(not_beside);
    return at(best, text_of(best));
}

std::string Take::name() const { return text_of(folder.filename()); }

quillora_core::events::EventLog Take::events() const {
    return quillora_core::events::load(folder / "events.json").value_or(quillora_core::events::EventLog{});
}

base::Result<Project> Take::project() const {
    auto project = Project::load(folder / "project.json");
    if (!project) return base::fail("can't read the take's project: " + project.error().text);
    return project;
}

Json Take::describe() const {
    auto loaded = project();
    if (!loaded) return Json{{"error", loaded.error().text}, {"take", name()}};
    return one_take::describe(*this, *loaded);
}

base::Result<void> Take::change(const Edit& edit) const {
    // Other servers and the window change the same file: each whole step holds the lock.
    auto held = takes::lock_project(folder);
    if (!held) return base::fail("can't lock the take's project: " + held.error().text);
    Project changed = TRY(project());
    TRY_VOID(edit(changed));
    if (auto saved = changed.save(folder / "project.json"); !saved)
        return base::fail("can't save the take's project: " + saved.error().text);
    return {};
}

}  // namespace quillora::mcp::one_take
