/*
 * Maps the format and captions choices to fixed text and back, and derives the caption paths that
 * sit beside a video.
 */
#include "export/settings.h"

#include "export/paths.h"

namespace quillora_export {

std::string_view label(Format format) { return format == Format::Gif ? "GIF" : "MP4"; }

std::string_view extension(Format format) { return format == Format::Gif ? "gif" : "mp4"; }

std::string_view key(Captions captions) {
    switch (captions) {
        case Captions::Files: return "files";
        case Captions::Burned: return "burned";
        case Captions::Off: break;
    }
    return "off";
}

// Searches through key() itself, so both directions share one spelling. Matching is exact; other
// text gives none.
std::optional<Captions> captions_from_key(std::string_view key) {
    for (auto c : {Captions::Off, Captions::Files, Captions::Burned})
        if (key == quillora_export::key(c)) return c;
    return std::nullopt;
}

std::array<std::filesystem::path, 3> caption_files(const std::filesystem::path& video) {
    auto srt = video, vtt = video, chapters = video;
    srt.replace_extension("srt");
    vtt.replace_extension("vtt");
    // "my.talk.mp4" gives "my.talk.chapters.txt": only the last ending is dropped.
    chapters.replace_filename(paths::text_of(video.stem()) + ".chapters.txt");
    return {srt, vtt, chapters};
}

}  // namespace quillora_export
