#pragma once
// Captions of an MP4 export: the SubRip, WebVTT and chapter files beside the video, and for
// burned captions a private folder holding "captions.srt" for the encoder's subtitles filter.
#include <filesystem>
#include <string>
#include <utility>

#include "core/blanks.h"
#include "export/common/errors.h"

namespace quillora_export {

// Whether this ffmpeg lists the "subtitles" filter (it needs libass); false when it can't run.
bool has_filter(const std::filesystem::path& ffmpeg);

// The SubRip text of the captions, for burning them in.
struct CaptionTexts {
    std::string srt;
};

// Writes the take's captions in video time to `caption_files(video)`: SubRip and WebVTT, and the
// chapter list only with three chapters or more. Fails when the take has no usable transcript.
Result<CaptionTexts> write_captions(const std::filesystem::path& take, const quillora_core::blanks::Timeline& timeline,
                                    double speed, const std::filesystem::path& video);

// "This ffmpeg can't draw captions …": the caption files were written and stay.
Error missing_libass();
bool is_missing_libass(const Error& error);

// A new folder only this user may enter, "quillora-captions-…" in the temporary folder, holding
// "captions.srt"; removed with everything in it when the value goes.
struct CaptionsFolder {
    std::filesystem::path path;
    CaptionsFolder() = default;
    CaptionsFolder(CaptionsFolder&& other) noexcept : path(std::exchange(other.path, {})) {}
    CaptionsFolder& operator=(CaptionsFolder&&) = delete;
    ~CaptionsFolder();
};
Result<void> make_captions_folder(CaptionsFolder& folder, const std::string& srt);

}  // namespace quillora_export
