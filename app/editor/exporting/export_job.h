#pragma once
// The export panel's job: one export on a thread of its own, followed by the panel through a
// shared progress record, stopped through a shared cancel flag, and answered once over a
// one-shot channel.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "export/common/errors.h"
#include "export/job/settings.h"
#include "export/pump/progress.h"
#include "ui/channel.h"

namespace quillora::editor::exporting {

// What runs the export: quillora_export::export_video unless a test gives another.
using ExportCall = std::function<quillora_export::Result<void>(
    const std::filesystem::path& take, const std::filesystem::path& output, const quillora_export::Settings& settings,
    quillora_export::Progress& progress, const std::atomic<bool>& cancel)>;

// The job's state. A cancelled job leaves no state of its own: the panel is Idle again.
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Running {
    ui::Channel<quillora_export::Result<void>> result;
    std::shared_ptr<quillora_export::Progress> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::filesystem::path target;
    bool operator==(const Running&) const = default;
};
struct Done {
    std::filesystem::path video;
    bool operator==(const Done&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
struct FfmpegMissing {
    std::string message;
    bool operator==(const FfmpegMissing&) const = default;
};
using Export = std::variant<Idle, Running, Done, Failed, FfmpegMissing>;

// Starts the export of `take` to `target` on a thread nobody waits for. Exactly one result
// arrives on the channel, also when the call throws or no thread can be started ("Export
// stopped unexpectedly: …"); a result nobody takes any more is dropped with the channel.
Running start(const ExportCall& call, const std::filesystem::path& take, const std::filesystem::path& target,
              const quillora_export::Settings& settings);

// Where a delivered result leads: Done, Idle after a cancel, FfmpegMissing or Failed with the
// whole chain of the error.
Export finished(const Running& job, const quillora_export::Result<void>& result);

}  // namespace quillora::editor::exporting
