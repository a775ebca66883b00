#include "app/editor/exporting/export_job.h"

#include <exception>
#include <system_error>
#include <thread>

#include "export/compact/export_mark.h"

namespace quillora::editor::exporting {
namespace fs = std::filesystem;
using quillora_export::Result;

namespace {

Result<void> stopped(const std::string& why) {
    return std::unexpected(quillora_export::failed("Export stopped unexpectedly: " + why));
}

// Sends the worker's result, or a failure when the worker ends without one, so the panel never
// waits for a job that is gone.
struct Answer {
    ui::Channel<Result<void>> channel;
    bool sent = false;
    void send(Result<void> result) {
        channel.send(std::move(result));
        sent = true;
    }
    ~Answer() {
        if (!sent) channel.send(stopped("the export ended without a result."));
    }
};

}  // namespace

Running start(const ExportCall& call, const fs::path& take, const fs::path& target,
              const quillora_export::Settings& settings) {
    Running job{.result = {},
                .progress = std::make_shared<quillora_export::Progress>(),
                .cancel = std::make_shared<std::atomic<bool>>(false),
                .target = target};
    auto work = [call, take, target, settings, progress = job.progress, cancel = job.cancel, channel = job.result] {
        Answer answer{channel};
        // A compaction running meanwhile, in this process or not, stops until the export ends;
        // the mark goes before the answer, so an answered export no longer holds it back.
        auto marked = quillora_export::export_mark::hold(quillora_export::export_mark::file());
        Result<void> result;
        try {
            result = call(take, target, settings, *progress, *cancel);
        } catch (const std::exception& e) {
            result = stopped(e.what());
        } catch (...) {
            result = stopped("an unknown fault.");
        }
        marked.reset();
        answer.send(std::move(result));
    };
    try {
        std::thread(std::move(work)).detach();
    } catch (const std::system_error& e) {
        job.result.send(stopped(e.what()));
    }
    return job;
}

Export finished(const Running& job, const Result<void>& result) {
    if (result) return Done{job.target};
    if (quillora_export::is_cancelled(result.error())) return Idle{};
    const std::string message = quillora_export::text(result.error());
    if (quillora_export::is_ffmpeg_missing(result.error())) return FfmpegMissing{message};
    return Failed{message};
}

}  // namespace quillora::editor::exporting
