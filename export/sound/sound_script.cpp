/*
 * Chooses how a filter graph reaches ffmpeg: short ones as an argument, longer ones as a script in
 * a fresh temporary folder owned by the returned object. Moves pass that ownership on, and
 * destruction deletes the folder.
 */
#include "export/sound/sound_script.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "base/files.h"

namespace quillora_export::sound {
namespace fs = std::filesystem;

namespace {
// An empty path means nothing is owned. Errors are dropped because the callers, a destructor and a
// noexcept move, have no way to report them.
void remove_folder(fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    folder.clear();
}
}  // namespace

// A moved-from path may keep its text, so exchange empties it; otherwise both objects would delete
// the folder.
GraphArgs::GraphArgs(GraphArgs&& other) noexcept
    : args(std::move(other.args)), folder(std::exchange(other.folder, {})) {}

GraphArgs& GraphArgs::operator=(GraphArgs&& other) noexcept {
    if (this != &other) {
        remove_folder(folder);
        args = std::move(other.args);
        folder = std::exchange(other.folder, {});
    }
    return *this;
}

GraphArgs::~GraphArgs() { remove_folder(folder); }

Result<GraphArgs> graph_args(const std::string& graph) {
    GraphArgs out;
    if (graph.size() <= inline_limit) {
        out.args = {"-filter_complex", graph};
        return out;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    // mkdtemp makes the folder with mode 0700, so nobody else can swap the script.
    std::string pattern = (temp / "quillora-sound-XXXXXX").string();
    // Replaces the X's in place, so pattern then holds the real folder name.
    if (!::mkdtemp(pattern.data()))
        return std::unexpected(failed("Can't make a folder for the sound graph: " + base::files::os_error(errno)));
    // Absolute, so the script is found whatever working folder ffmpeg is started in.
    out.folder = fs::absolute(pattern, ec);
    if (ec) out.folder = pattern;
    fs::path script = out.folder / "graph.txt";
    auto written = base::files::write_atomic(script, graph, 0600);
    // Returning here destroys out, which removes the new folder.
    if (!written) return std::unexpected(failed(base::context("Writing the sound graph", written.error())));
    out.args = {"-filter_complex_script", script.string()};
    return out;
}

}  // namespace quillora_export::sound
