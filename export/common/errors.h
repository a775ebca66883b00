#pragma once
// The export's errors. Callers tell a cancel and a missing ffmpeg from other failures by kind,
// never by text, also after further context has been put in front of them.
#include <expected>
#include <string>
#include <vector>

#include "base/result.h"

namespace quillora_export {

enum class ErrorKind {
    Failed,
    Cancelled,      // "Export cancelled"
    FfmpegMissing,  // "Getting ffmpeg: {reason}"; callers offer the ffmpeg help
    EncoderStopped, // the encoder stopped taking frames; how it ended tells why
};

struct Error {
    ErrorKind kind = ErrorKind::Failed;
    std::vector<std::string> chain;  // the outermost text first, each further one its cause
    bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

Error failed(std::string message);
Error failed(const base::Error& error);
Error cancelled();
// `reason` is the download's message.
Error ffmpeg_missing(std::string reason);
// Puts `what` in front of the cause's chain; the kind stays the cause's.
Error context(std::string what, Error cause);

// The chain for a person: its texts joined by ": ", outermost first.
std::string text(const Error& error);
base::Error to_base(const Error& error);

inline bool is_cancelled(const Error& e) { return e.kind == ErrorKind::Cancelled; }
inline bool is_ffmpeg_missing(const Error& e) { return e.kind == ErrorKind::FfmpegMissing; }
inline bool is_encoder_stopped(const Error& e) { return e.kind == ErrorKind::EncoderStopped; }

}  // namespace quillora_export
