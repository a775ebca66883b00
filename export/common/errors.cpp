/*
 * Builds export errors as a chain of messages, outermost context first, and joins the chain into
 * one line when text is needed.
 */
#include "export/common/errors.h"

namespace quillora_export {

Error failed(std::string message) { return {ErrorKind::Failed, {std::move(message)}}; }

Error failed(const base::Error& error) { return failed(error.text); }

Error cancelled() { return {ErrorKind::Cancelled, {"Export cancelled"}}; }

Error ffmpeg_missing(std::string reason) { return {ErrorKind::FfmpegMissing, {"Getting ffmpeg", std::move(reason)}}; }

Error context(std::string what, Error cause) {
    cause.chain.insert(cause.chain.begin(), std::move(what));
    return cause;
}

// A chain of "Getting ffmpeg" and "no network" becomes "Getting ffmpeg: no network"; to_base
// passes on this text but not the kind.
std::string text(const Error& error) {
    std::string out;
    for (auto& t : error.chain) {
        if (!out.empty()) out += ": ";
        out += t;
    }
    return out;
}

base::Error to_base(const Error& error) { return {text(error)}; }

}  // namespace quillora_export
