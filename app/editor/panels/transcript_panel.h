#pragma once
// The editor's transcript panel: transcribe the open take, read and copy its text, edit and
// join its chapters, have zuro name them, and choose the AI region. Jobs run on threads of
// their own; the panel follows them every 150 ms.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/transcribing/transcribing.h"
#include "ui/ui.h"

namespace quillora::editor::transcript {

using quillora_core::transcript::Chapter;
using quillora_core::transcript::Transcript;

// What the panel's jobs call; quillora::transcribing's functions unless a test gives others.
struct Jobs {
    std::function<transcribing::Outcome<Transcript>(const std::filesystem::path& take, quillora_transcribe::Progress&,
                                                    const std::atomic<bool>& cancel)>
        transcribe;
    std::function<transcribing::Outcome<std::vector<Chapter>>(const std::filesystem::path& take)> name_chapters;
};

struct TranscriptPanelProps {
    std::filesystem::path take;
    std::shared_ptr<const Jobs> jobs;  // none: the real ones
    // Moved on whenever the panel's transcript changes (made, named, edited), so the export
    // panel's captions choice follows at once.
    std::optional<ui::Signal<unsigned>> changed = std::nullopt;
    bool operator==(const TranscriptPanelProps&) const = default;
};

// The job under way, or how the last one ended.
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Transcribing {
    std::shared_ptr<quillora_transcribe::Progress> progress;
    std::shared_ptr<std::atomic<bool>> cancel;
    ui::Channel<transcribing::Outcome<Transcript>> result;
    bool operator==(const Transcribing&) const = default;
};
struct Naming {
    ui::Channel<transcribing::Outcome<void>> result;
    bool operator==(const Naming&) const = default;
};
struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
};
using State = std::variant<Idle, Transcribing, Naming, Failed>;

ui::Node TranscriptPanel(const TranscriptPanelProps& props);

// "{} words{}{}": the word count, " · " and the language in capitals, " · You and a guest".
std::string summary(const Transcript& transcript);

}  // namespace quillora::editor::transcript
