#include "export/sound/audio_tracks.h"

#include <string_view>

#include "export/common/paths.h"
#include "export/ffmpeg/tools.h"

namespace quillora_export::sound {

namespace {

// `kind` is how ffmpeg's listing names the stream's kind: "Audio:" or "Video:".
Result<size_t> tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                      std::optional<std::chrono::milliseconds> limit, std::string_view kind) {
    auto command = tools::command(ffmpeg);
    // Without an output ffmpeg only lists the file and exits with an error status, not looked at.
    command.argv.insert(command.argv.end(), {"-hide_banner", "-nostdin", "-i", file.string()});
    command.input = base::process::In::Null;
    command.output = base::process::Out::Collect;
    command.error = base::process::Out::Collect;
    command.timeout = limit;
    // A bounded question ends by itself: started without a fork of this process (a copy of its
    // whole memory map, which stalls its other threads, the window's among them), it can't be
    // left to the parent's end.
    if (limit) command.die_with_parent = false;
    auto ran = base::process::run(command);
    if (!ran) return std::unexpected(failed(ran.error()));
    if (ran->timed_out) return std::unexpected(failed("ffmpeg didn't read " + paths::text_of(file) + " in time"));

    std::string listing = paths::text_of(std::filesystem::path(ran->error));
    size_t count = 0;
    std::string_view rest = listing;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find("Stream #") != std::string_view::npos && line.find(kind) != std::string_view::npos) ++count;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return count;
}

}  // namespace

Result<size_t> audio_tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                            std::optional<std::chrono::milliseconds> limit) {
    return tracks(ffmpeg, file, limit, "Audio:");
}

Result<size_t> video_tracks(const std::filesystem::path& ffmpeg, const std::filesystem::path& file,
                            std::optional<std::chrono::milliseconds> limit) {
    return tracks(ffmpeg, file, limit, "Video:");
}

}  // namespace quillora_export::sound
