#pragma once
// Transcription of one recording through zuro's speech-to-text endpoint: the sound decoded
// once, cut at quiet spots into pieces of at most about ten minutes, each sent as an MP3 in one
// multipart request, the timed words joined, punctuated and grouped into caption segments, with
// speakers for a recording of two sound tracks. Blocking; runs on its caller's worker thread.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/transcript.h"
#include "transcribe/gateway.h"

namespace quillora_transcribe {

struct Options {
    std::string credential;               // sent as "Bearer {}"
    std::string region;                   // "europe", "china" or "usa": the form's "model"
    std::optional<std::string> language;  // a code sent with every piece; none: zuro detects it
    std::string gateway;                  // the gateway's address; empty: desktop_kit::gateway::base()
    gateway::Limits limits;
};

// Shared between the job, which writes it, and whoever shows it.
struct Progress {
    std::atomic<uint32_t> permille{0};  // 0 … 1000
    float fraction() const { return static_cast<float>(permille.load()) / 1000.0f; }
};

// The error of a job stopped by its cancel flag; callers tell a cancel by this exact text.
inline constexpr std::string_view cancelled_text = "Cancelled";
inline base::Error Cancelled() { return {std::string(cancelled_text)}; }

inline constexpr std::string_view transcriptions_path = "/v1/audio/transcriptions";
inline constexpr size_t caption_budget = 42;
inline constexpr size_t answer_limit = 33'554'432;  // bytes of an answer read

// The transcript of the recording's sound, without chapters. The cancel flag is looked at
// before each piece and during an ffmpeg download; a piece being sent is finished first.
base::Result<quillora_core::transcript::Transcript> transcribe(const std::filesystem::path& file, const Options& options,
                                                               Progress& progress, const std::atomic<bool>& cancel);

}  // namespace quillora_transcribe
