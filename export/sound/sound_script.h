#pragma once
// Passing a filter graph to ffmpeg. One argument may hold at most 128 KiB on Linux, which a take
// with about a thousand pauses reaches, so a long graph goes through a script file instead.
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "export/common/errors.h"

namespace quillora_export::sound {

// Graphs longer than this many bytes are passed through a script file.
inline constexpr size_t inline_limit = 64 * 1024;

// The arguments that hand a graph to ffmpeg. A script file lives in a private temporary folder
// that is removed when this goes away, so keep it until ffmpeg has ended.
struct GraphArgs {
    std::vector<std::string> args;  // "-filter_complex", graph; or "-filter_complex_script", file
    std::filesystem::path folder;   // the script's folder; empty for a graph passed inline

    GraphArgs() = default;
    GraphArgs(GraphArgs&& other) noexcept;
    GraphArgs& operator=(GraphArgs&& other) noexcept;
    GraphArgs(const GraphArgs&) = delete;
    GraphArgs& operator=(const GraphArgs&) = delete;
    ~GraphArgs();
};

// Writes a long graph into "graph.txt" in a new folder readable only by this user.
Result<GraphArgs> graph_args(const std::string& graph);

}  // namespace quillora_export::sound
