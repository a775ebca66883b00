#include "export/sound/sound_run.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "export/common/platform.h"
#include "export/ffmpeg/tools.h"
#include "export/sound/sound_text.h"

namespace quillora_export::sound {

namespace {

// Often enough that a starting export finds the processor free within a fraction of a second.
constexpr auto give_way_check = std::chrono::milliseconds(100);

// Stops and resumes the running child as `give_way` answers, until it ends. Only the thread
// that waits for the child signals it, so its pid can't have gone to another process.
void give_way_while_running(base::process::Child& child, const std::function<bool()>& give_way) {
    bool stopped = false;
    while (!base::process::ended(child)) {
        const bool wanted = give_way();
        if (wanted != stopped) {
            if (wanted) platform::pause(child.pid);
            else platform::resume(child.pid);
            stopped = wanted;
        }
        std::this_thread::sleep_for(give_way_check);
    }
}

// Starts ffmpeg and waits for it, on the caller's thread or on a lowered one for background work.
Result<base::process::Finished> run_to_end(const base::process::Command& command, Priority priority,
                                           const std::function<bool()>& give_way) {
    Result<base::process::Finished> done = std::unexpected(failed("ffmpeg didn't run"));
    auto run = [&] {
        auto child = base::process::spawn(command);
        if (!child) {
            done = std::unexpected(context("Starting ffmpeg", failed(child.error())));
            return;
        }
        if (give_way) give_way_while_running(*child, give_way);
        auto finished = base::process::wait(*child);
        if (finished) done = std::move(*finished);
        else done = std::unexpected(failed(finished.error()));
    };
    if (priority == Priority::Background) platform::run_lowered(run);
    else run();
    return done;
}

}  // namespace

Result<void> run_into(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                      const std::filesystem::path& working_file, const std::string& failure, Priority priority,
                      const std::function<bool()>& give_way) {
    auto command = tools::command(ffmpeg);
    command.argv.insert(command.argv.end(), args.begin(), args.end());
    command.input = base::process::In::Null;
    // Both outputs are drained on threads of their own, so neither can fill up and stall ffmpeg.
    command.output = base::process::Out::Collect;
    command.error = base::process::Out::Collect;
    auto done = TRY(run_to_end(command, priority, give_way));
    if (!done.ok()) {
        std::error_code ignored;
        std::filesystem::remove(working_file, ignored);
        return std::unexpected(failed(failure + ": " + error_text(done.error)));
    }
    return {};
}

}  // namespace quillora_export::sound
