/*
 * Runs ffmpeg to its end with the given arguments, at idle or normal priority, and turns a failed
 * run into an error that joins the caller's message with ffmpeg's own error output.
 */
#include "export/sound_run.h"

#include <system_error>

#include "export/platform.h"
#include "export/sound_text.h"
#include "export/tools.h"

namespace quillora_export::sound {

Result<void> run_into(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                      const std::filesystem::path& working_file, const std::string& failure, Priority priority) {
    auto command = tools::command(ffmpeg);
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.input = base::process::In::Null;
    // Both outputs are drained on threads of their own, so neither can fill up and stall ffmpeg.
    command.output = base::process::Out::Collect;
    command.error = base::process::Out::Collect;
    auto child = priority == Priority::Background ? platform::spawn_idle(command) : base::process::spawn(command);
    if (!child) return std::unexpected(context("Starting ffmpeg", failed(child.error())));
    auto done = base::process::wait(*child);
    if (!done) return std::unexpected(failed(done.error()));
    if (!done->ok()) {
        // A failed run may leave a partial file behind. The error_code overload keeps a removal
        // that fails from throwing, so the caller still gets ffmpeg's error.
        std::error_code ignored;
        std::filesystem::remove(working_file, ignored);
        return std::unexpected(failed(failure + ": " + error_text(done->error)));
    }
    return {};
}

}  // namespace quillora_export::sound
